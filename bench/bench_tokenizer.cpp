// The HTML tokenizer and the extraction the workers do on a fetched page, side by side with the
// best Debian peer for each job, on every corpus page and on the large ones (100 KB and more):
//
// - tokenizing: our THTMLParser against htmlcxx's SAX parser noting where its tags and texts lie;
// both
//   outputs brought to one normal form must be equal page by page before anything is timed;
// - extraction (title, META keywords and description, the HREFs of A and AREA tags) as the
//   workers do it, with our tokenizer and text routines, against htmlcxx's SAX parser picking the
//   same items from its callbacks (the work ours does is one tokenizer pass, and so is the peer's:
//   the headline of extraction); the lines against gumbo building a whole HTML5 tree are kept
//   from before. The lists in one normal form must be equal page by page.
//
// Normal forms: a tag is its name in upper case ("/NAME" for an end tag; only names that start
// with a letter count, so comments, declarations and processing instructions drop out), a text is
// trimmed with its whitespace runs as single blanks (empty texts and those inside SCRIPT and
// STYLE drop out); an extracted text is trimmed with whitespace runs and no-break spaces as single
// blanks; HREFs are entity-decoded and empty ones dropped.

#include <gumbo.h>
#include <htmlcxx/html/ParserSax.h>
#include <htmlcxx/html/utils.h>
#include <strings.h>

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

#include "bench/bench_support.h"
#include "core/text/ascii_text.h"
#include "core/web/html_entities.h"
#include "core/web/html_extraction.h"
#include "core/web/html_parser.h"
#include "platform/ascii_case.h"
#include "platform/file_io.h"

namespace {

using tuvaro::core::THTMLParser;

constexpr std::size_t kLargePage = 100 * 1024;

struct TPage {
  std::string name;
  std::string html;
};

struct TPageSet {
  std::vector<const TPage*> pages;
  std::size_t bytes = 0;
  std::string label;
};

// The corpus beside the repository, or where TUVARO_CORPUS_DIR says.
std::string CorpusFolder() {
  const char* folder = std::getenv("TUVARO_CORPUS_DIR");
  return folder != nullptr ? folder : TUVARO_CORPUS_DIR;
}

std::vector<TPage> LoadCorpus(const std::string& folder) {
  std::vector<TPage> pages;
  for (const auto& entry : std::filesystem::directory_iterator(folder)) {
    pages.push_back({entry.path().filename().string(),
                     tuvaro::platform::ReadWholeFile(entry.path().string()).value()});
  }
  return pages;
}

// The pages of `candidates` of at least `smallest` bytes; labelled "<what> (n of m <pages>)".
TPageSet SelectPages(const std::vector<TPage>& corpus, const std::vector<const TPage*>& candidates,
                     std::size_t smallest, const std::string& what, const std::string& pages) {
  TPageSet set;
  for (const TPage* page : candidates) {
    if (page->html.size() < smallest) continue;
    set.pages.push_back(page);
    set.bytes += page->html.size();
  }
  const auto total = std::count_if(corpus.begin(), corpus.end(),
                                   [&](const TPage& page) { return page.html.size() >= smallest; });
  set.label = what + " (" + std::to_string(set.pages.size()) + " of " + std::to_string(total) +
              " " + pages + ", " + std::to_string(set.bytes / 1000) + " KB)";
  return set;
}

bool IsBlank(char c) { return static_cast<unsigned char>(c) <= ' '; }

// Trimmed, whitespace runs (and UTF-8 no-break spaces) as one blank.
std::string CollapseBlanks(std::string_view text) {
  std::string out;
  bool blank = false;
  for (std::size_t i = 0; i < text.size(); ++i) {
    bool isBlank = IsBlank(text[i]);
    if (!isBlank && text.substr(i, 2) == "\xC2\xA0") {
      isBlank = true;
      ++i;
    }
    if (isBlank) {
      blank = !out.empty();
    } else {
      if (blank) out += ' ';
      blank = false;
      out += text[i];
    }
  }
  return out;
}

// --- Tokens in normal form

class TTokenNormalizer {
 public:
  void Text(std::string_view text) {
    if (inRawText_) return;
    std::string collapsed = CollapseBlanks(text);
    if (!collapsed.empty()) tokens_.push_back("T:" + collapsed);
  }

  // `name` as the tag starts ("a", "/a", "!--"); only element names are kept.
  void Tag(std::string_view name) {
    const bool end = name.starts_with('/');
    if (end) name.remove_prefix(1);
    std::string upper;
    for (const char c : name) {
      if (!std::isalnum(static_cast<unsigned char>(c))) break;
      upper += tuvaro::platform::AsciiUpper(c);
    }
    if (upper.empty() || !std::isalpha(static_cast<unsigned char>(upper.front()))) return;
    tokens_.push_back((end ? "/" : "") + upper);
    if (upper == "SCRIPT" || upper == "STYLE") inRawText_ = !end;
  }

  std::vector<std::string> Take() { return std::move(tokens_); }

 private:
  std::vector<std::string> tokens_;
  bool inRawText_ = false;
};

// Our tokens: each text run, then its tag. A SCRIPT or STYLE tag holds its whole block up to
// and including the end tag's name.
std::vector<std::string> NormalOurs(const THTMLParser& parser) {
  TTokenNormalizer normal;
  for (std::size_t k = 0; k < parser.Tags().size(); ++k) {
    normal.Text(parser.Texts()[k]);
    const std::string_view name = parser.Tags()[k];
    normal.Tag(name);
    const std::string_view upper = parser.UpperTags()[k];
    for (const std::string_view block : {"SCRIPT", "STYLE"}) {
      const std::string endTag = "/" + std::string(block);
      const std::string_view params = parser.UpperTagParams()[k];
      if (upper.starts_with(block) && (upper.ends_with(endTag) || params.ends_with(endTag))) {
        normal.Tag(endTag);
      }
    }
  }
  return normal.Take();
}

// htmlcxx's side of the job: its SAX callbacks keep where each tag and text lies in the page, as
// ours keeps views into it rather than copies.
class THtmlcxxTokens : public htmlcxx::HTML::ParserSax {
 public:
  struct TToken {
    enum TKind : char { kStart, kEnd, kText } kind;
    unsigned offset;
    unsigned length;
  };

  void Tokenize(const std::string& html) {
    tokens_.clear();
    parse(html);
  }
  const std::vector<TToken>& Tokens() const { return tokens_; }

 protected:
  void foundTag(htmlcxx::HTML::Node node, bool isEnd) override {
    tokens_.push_back({isEnd ? TToken::kEnd : TToken::kStart, node.offset(), node.length()});
  }
  void foundText(htmlcxx::HTML::Node node) override {
    tokens_.push_back({TToken::kText, node.offset(), node.length()});
  }

 private:
  std::vector<TToken> tokens_;
};

// A tag's name as htmlcxx reads it: the letters and digits after "<" or "</".
std::string_view HtmlcxxTagName(std::string_view tag) {
  std::size_t start = 1;
  if (start < tag.size() && tag[start] == '/') ++start;
  std::size_t end = start;
  while (end < tag.size() && std::isalnum(static_cast<unsigned char>(tag[end])) != 0) ++end;
  return tag.substr(start, end - start);
}

std::vector<std::string> NormalHtmlcxx(const THtmlcxxTokens& parser, std::string_view html) {
  TTokenNormalizer normal;
  for (const THtmlcxxTokens::TToken& token : parser.Tokens()) {
    const std::string_view text = html.substr(token.offset, token.length);
    if (token.kind == THtmlcxxTokens::TToken::kText) {
      normal.Text(text);
    } else {
      normal.Tag((token.kind == THtmlcxxTokens::TToken::kEnd ? "/" : "") +
                 std::string(HtmlcxxTagName(text)));
    }
  }
  return normal.Take();
}

// --- Extraction

struct TExtraction {
  std::string title;
  std::string keywords;
  std::string description;
  std::vector<std::string> links;
};

// As the link check's worker reads them: names and attributes compared without regard to case.
bool IsLinkTag(std::string_view name) {
  return tuvaro::platform::EqualsNoCase(name, "A") || tuvaro::platform::EqualsNoCase(name, "AREA");
}

// The HREF field of a tag's parameters (fields separated by TagSeparator), quotes removed.
std::string_view HrefOf(std::string_view params) {
  constexpr std::string_view kHref = "HREF=";
  std::size_t start = 0;
  while (start <= params.size()) {
    std::size_t end = params.find(tuvaro::core::TagSeparator, start);
    if (end == std::string_view::npos) end = params.size();
    if (tuvaro::platform::StartsWithNoCase(params.substr(start, end - start), kHref)) {
      std::string_view value = params.substr(start + kHref.size(), end - start - kHref.size());
      if (!value.empty() && (value.front() == '"' || value.front() == '\'')) {
        const char quote = value.front();
        value.remove_prefix(1);
        value = value.substr(0, value.find(quote));
      }
      return value;
    }
    start = end + 1;
  }
  return {};
}

void ExtractOurs(const std::string& page, TExtraction& out) {
  const THTMLParser parser(page, true);
  out.title = tuvaro::core::GetHTMLTitle(page);
  out.keywords = tuvaro::core::DecodeHTMLEntities(tuvaro::core::GetMetaContent("keywords", page));
  out.description =
      tuvaro::core::DecodeHTMLEntities(tuvaro::core::GetMetaContent("description", page));
  out.links.clear();
  for (std::size_t k = 0; k < parser.Tags().size(); ++k) {
    if (!IsLinkTag(parser.Tags()[k])) continue;
    const std::string_view href = HrefOf(parser.TagParams()[k]);
    if (!href.empty()) out.links.push_back(tuvaro::core::DecodeHTMLEntities(href));
  }
}

const char* AttributeOf(const GumboElement& element, const char* name) {
  const GumboAttribute* attribute = gumbo_get_attribute(&element.attributes, name);
  return attribute == nullptr ? nullptr : attribute->value;
}

void AppendWithBlank(std::string& list, const char* value) {
  if (!list.empty()) list += ' ';
  list += value;
}

void CollectGumbo(const GumboNode* node, TExtraction& out, bool& titleSeen) {
  if (node->type != GUMBO_NODE_ELEMENT) return;
  const GumboElement& element = node->v.element;
  if (element.tag == GUMBO_TAG_TITLE && !titleSeen) {
    titleSeen = true;
    for (unsigned i = 0; i < element.children.length; ++i) {
      const auto* child = static_cast<const GumboNode*>(element.children.data[i]);
      if (child->type == GUMBO_NODE_TEXT || child->type == GUMBO_NODE_WHITESPACE) {
        out.title += child->v.text.text;
      }
    }
  } else if (element.tag == GUMBO_TAG_META) {
    const char* name = AttributeOf(element, "name");
    if (name == nullptr) name = AttributeOf(element, "http-equiv");
    const char* content = AttributeOf(element, "content");
    if (name != nullptr && content != nullptr && *content != 0) {
      if (strcasecmp(name, "keywords") == 0) AppendWithBlank(out.keywords, content);
      if (strcasecmp(name, "description") == 0) AppendWithBlank(out.description, content);
    }
  } else if (element.tag == GUMBO_TAG_A || element.tag == GUMBO_TAG_AREA) {
    const char* href = AttributeOf(element, "href");
    if (href != nullptr && *href != 0) out.links.emplace_back(href);
  }
  for (unsigned i = 0; i < element.children.length; ++i) {
    CollectGumbo(static_cast<const GumboNode*>(element.children.data[i]), out, titleSeen);
  }
}

void ExtractGumbo(const std::string& page, TExtraction& out) {
  GumboOutput* output = gumbo_parse_with_options(&kGumboDefaultOptions, page.data(), page.size());
  out.title.clear();
  out.keywords.clear();
  out.description.clear();
  out.links.clear();
  bool titleSeen = false;
  CollectGumbo(output->root, out, titleSeen);
  gumbo_destroy_output(&kGumboDefaultOptions, output);
}

// htmlcxx's extraction as its users write it: the SAX callbacks pick the first TITLE's text,
// the META tags' NAME (or HTTP-EQUIV) and CONTENT, and the HREF of A and AREA tags, attributes
// parsed only on those tags and entities decoded as gumbo's tree has them.
class THtmlcxxExtraction : public htmlcxx::HTML::ParserSax {
 public:
  void Extract(const std::string& page, TExtraction& out) {
    out_ = &out;
    out.title.clear();
    out.keywords.clear();
    out.description.clear();
    out.links.clear();
    inTitle_ = false;
    titleSeen_ = false;
    parse(page);
    out.title = htmlcxx::HTML::decode_entities(out.title);
  }

 protected:
  void foundTag(htmlcxx::HTML::Node node, bool isEnd) override {
    const std::string& name = node.tagName();
    if (strcasecmp(name.c_str(), "title") == 0) {
      inTitle_ = !isEnd && !titleSeen_;
      titleSeen_ = true;
      return;
    }
    if (isEnd) return;
    const bool link = strcasecmp(name.c_str(), "a") == 0 || strcasecmp(name.c_str(), "area") == 0;
    const bool meta = strcasecmp(name.c_str(), "meta") == 0;
    if (!link && !meta) return;
    node.parseAttributes();
    if (link) {
      const std::string href = Attribute(node, "href");
      if (!href.empty()) out_->links.push_back(htmlcxx::HTML::decode_entities(href));
      return;
    }
    std::string metaName = Attribute(node, "name");
    if (metaName.empty()) metaName = Attribute(node, "http-equiv");
    const std::string content = Attribute(node, "content");
    if (content.empty()) return;
    if (strcasecmp(metaName.c_str(), "keywords") == 0) {
      AppendWithBlank(out_->keywords, htmlcxx::HTML::decode_entities(content).c_str());
    } else if (strcasecmp(metaName.c_str(), "description") == 0) {
      AppendWithBlank(out_->description, htmlcxx::HTML::decode_entities(content).c_str());
    }
  }
  void foundText(htmlcxx::HTML::Node node) override {
    if (inTitle_) out_->title += node.text();
  }

 private:
  // An attribute's value whatever the case its name is written in; empty when absent.
  static std::string Attribute(const htmlcxx::HTML::Node& node, const char* name) {
    for (const auto& [key, value] : node.attributes()) {
      if (strcasecmp(key.c_str(), name) == 0) return value;
    }
    return {};
  }

  TExtraction* out_ = nullptr;
  bool inTitle_ = false;
  bool titleSeen_ = false;
};

void ExtractHtmlcxx(const std::string& page, TExtraction& out) {
  static THtmlcxxExtraction parser;
  parser.Extract(page, out);
}

// META texts lose their quote characters: our META reader removes them by design.
std::string WithoutQuotes(std::string text) {
  std::erase_if(text, [](char c) { return c == '"' || c == '\''; });
  return text;
}

std::vector<std::string> NormalExtraction(const TExtraction& extraction) {
  std::vector<std::string> normal = {
      "title:" + CollapseBlanks(extraction.title),
      "keywords:" + CollapseBlanks(WithoutQuotes(extraction.keywords)),
      "description:" + CollapseBlanks(WithoutQuotes(extraction.description))};
  for (const std::string& link : extraction.links) {
    const std::string trimmed = CollapseBlanks(link);
    if (!trimmed.empty()) normal.push_back("link:" + trimmed);
  }
  return normal;
}

// --- Equal outputs first

// The first difference of two outputs, or empty when they are equal.
std::string FirstDifference(const std::vector<std::string>& ours,
                            const std::vector<std::string>& peer) {
  if (ours == peer) return {};
  std::size_t at = 0;
  while (at < ours.size() && at < peer.size() && ours[at] == peer[at]) ++at;
  const auto shown = [&](const std::vector<std::string>& list) {
    return at < list.size() ? list[at].substr(0, 60) : std::string("(end)");
  };
  return "item " + std::to_string(at) + ": ours [" + shown(ours) + "], peer [" + shown(peer) + "]";
}

// The pages whose two outputs are equal in normal form; the others are named with their first
// difference and left out of the timing, so that both sides always do the same work.
struct TMatchingPages {
  std::vector<const TPage*> tokens;
  std::vector<const TPage*> extraction;
  std::vector<const TPage*> extractionHtmlcxx;
};

TMatchingPages FindMatchingPages(const std::vector<TPage>& corpus) {
  TMatchingPages matching;
  THtmlcxxTokens htmlcxx;
  TExtraction ours;
  TExtraction peer;
  TExtraction htmlcxxPeer;
  const auto sort = [](const TPage& page, const std::string& job, const std::string& difference,
                       std::vector<const TPage*>& equal) {
    if (difference.empty()) {
      equal.push_back(&page);
    } else {
      std::printf("left out of %s: %s, %s\n", job.c_str(), page.name.c_str(), difference.c_str());
    }
  };
  for (const TPage& page : corpus) {
    htmlcxx.Tokenize(page.html);
    sort(page, "tokens",
         FirstDifference(NormalOurs(THTMLParser(page.html, true)),
                         NormalHtmlcxx(htmlcxx, page.html)),
         matching.tokens);
    ExtractOurs(page.html, ours);
    ExtractGumbo(page.html, peer);
    sort(page, "extraction", FirstDifference(NormalExtraction(ours), NormalExtraction(peer)),
         matching.extraction);
    ExtractHtmlcxx(page.html, htmlcxxPeer);
    sort(page, "extraction against htmlcxx",
         FirstDifference(NormalExtraction(ours), NormalExtraction(htmlcxxPeer)),
         matching.extractionHtmlcxx);
  }
  return matching;
}

// --- Timed sides

using TFunction = tuvaro::bench::TPairedBenchmarks::TFunction;

TFunction TokenizeOurs(const TPageSet& set) {
  return [&set](benchmark::State& state) {
    for (auto _ : state) {
      for (const TPage* page : set.pages) {
        const THTMLParser parser(page->html, true);
        benchmark::DoNotOptimize(parser.Tags().size());
      }
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * set.bytes));
  };
}

TFunction TokenizeHtmlcxx(const TPageSet& set) {
  return [&set](benchmark::State& state) {
    THtmlcxxTokens parser;
    for (auto _ : state) {
      for (const TPage* page : set.pages) {
        parser.Tokenize(page->html);
        benchmark::DoNotOptimize(parser.Tokens().size());
      }
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * set.bytes));
  };
}

TFunction Extract(const TPageSet& set, void (*extract)(const std::string&, TExtraction&)) {
  return [&set, extract](benchmark::State& state) {
    TExtraction extraction;
    for (auto _ : state) {
      for (const TPage* page : set.pages) {
        extract(page->html, extraction);
        benchmark::DoNotOptimize(extraction.links.size());
      }
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * set.bytes));
  };
}

int Repetitions() {
  const char* text = std::getenv("TUVARO_BENCH_REPETITIONS");
  return text ? std::max(3, std::atoi(text)) : 5;
}

}  // namespace

int main(int argc, char** argv) {
  benchmark::Initialize(&argc, argv);
  const std::string folder = CorpusFolder();
  if (!std::filesystem::is_directory(folder)) {
    std::fprintf(stderr,
                 "The page corpus folder %s is missing; set TUVARO_CORPUS_DIR (or configure with "
                 "-DTUVARO_CORPUS_DIR=<folder of .html pages>) to measure.\n",
                 folder.c_str());
    return 1;
  }
  std::printf("corpus folder %s\n", folder.c_str());
  const std::vector<TPage> corpus = LoadCorpus(folder);
  const TMatchingPages matching = FindMatchingPages(corpus);
  const TPageSet tokensAll = SelectPages(corpus, matching.tokens, 0, "tokenizer", "pages");
  const TPageSet tokensLarge =
      SelectPages(corpus, matching.tokens, kLargePage, "tokenizer", "pages of 100 KB and more");
  const TPageSet extractAll = SelectPages(corpus, matching.extraction, 0, "extraction", "pages");
  const TPageSet extractLarge = SelectPages(corpus, matching.extraction, kLargePage, "extraction",
                                            "pages of 100 KB and more");
  const TPageSet saxAll = SelectPages(corpus, matching.extractionHtmlcxx, 0, "extraction", "pages");
  const TPageSet saxLarge = SelectPages(corpus, matching.extractionHtmlcxx, kLargePage,
                                        "extraction", "pages of 100 KB and more");

  using TKind = tuvaro::bench::TPairedBenchmarks::TKind;
  tuvaro::bench::TPairedBenchmarks pairs(Repetitions(), 0.5, 0.2);
  pairs.Add(TKind::kSpeedup, "extract_large", extractLarge.label, "gumbo",
            Extract(extractLarge, ExtractOurs), Extract(extractLarge, ExtractGumbo));
  pairs.Add(TKind::kSpeedup, "extract_all", extractAll.label, "gumbo",
            Extract(extractAll, ExtractOurs), Extract(extractAll, ExtractGumbo));
  pairs.Add(TKind::kSpeedup, "extract_sax_large", saxLarge.label, "htmlcxx",
            Extract(saxLarge, ExtractOurs), Extract(saxLarge, ExtractHtmlcxx));
  pairs.Add(TKind::kSpeedup, "extract_sax_all", saxAll.label, "htmlcxx",
            Extract(saxAll, ExtractOurs), Extract(saxAll, ExtractHtmlcxx));
  pairs.Add(TKind::kSpeedup, "tokenize_large", tokensLarge.label, "htmlcxx",
            TokenizeOurs(tokensLarge), TokenizeHtmlcxx(tokensLarge));
  pairs.Add(TKind::kSpeedup, "tokenize_all", tokensAll.label, "htmlcxx", TokenizeOurs(tokensAll),
            TokenizeHtmlcxx(tokensAll));

  tuvaro::bench::PrintRunConditions("before");
  benchmark::RunSpecifiedBenchmarks(&pairs);
  tuvaro::bench::PrintRunConditions("after");
  pairs.PrintRatios();
  benchmark::Shutdown();
  return 0;
}
