#pragma once

// The partners of a large sample list, the same on every run: statuses, categories, texts and flags
// vary as in a list a search has filled and a user has worked. Shared by the tool that writes a
// sample project and the partner list's benchmark, so that both work on the same rows.

#include <functional>
#include <random>
#include <string>
#include <string_view>

#include "core/base/constants.h"
#include "dataset/dataset.h"
#include "partners/partner_record.h"

namespace tuvaro::sample {

struct TSamplePartner {
  std::string url, domain, status, title, linkText, category, subCategory, contact, notes;
  int relevance = 0;
  bool linksBack = false, includeInDirectory = false, linksToCompetitors = false;
};

inline std::string SampleWords(std::mt19937& random, std::size_t count) {
  static const char* const kWords[] = {"link",   "partner", "site", "page", "web",    "shop",
                                       "garden", "travel",  "news", "blog", "review", "offer"};
  std::string text;
  for (std::size_t i = 0; i < count; ++i) {
    if (i > 0) text += ' ';
    text += kWords[random() % 12];
  }
  return text;
}

// The link text that one partner in `cyrillicEvery` gets in front of its own (0: none), so that a
// search has text in another script to fold: upper case here, searched for in lower case.
inline constexpr std::string_view kCyrillicLinkText = "МАГАЗИН сад ";

// Makes the partners one by one, so that no caller holds them all. With `cyrillicEvery` n > 0 the
// link text of every n-th partner (the first included) begins with kCyrillicLinkText; the other
// values are the same either way.
inline void ForEachSamplePartner(int count,
                                 const std::function<void(int, const TSamplePartner&)>& visit,
                                 int cyrillicEvery = 0) {
  static const std::string_view kStatuses[] = {
      core::kStatusUndecided, core::kStatusRequestNotSent,        core::kStatusWaitingForAnswer,
      core::kStatusLinksBack, core::kStatusDoesNotWantToLinkBack, core::kStatusNotRelevant};
  std::mt19937 random(17);
  for (int i = 0; i < count; ++i) {
    TSamplePartner row;
    row.domain = "site" + std::to_string(random() % 1000000) + "-" + std::to_string(i) + ".example";
    row.url = "http://www." + row.domain + "/" + std::to_string(random() % 1000);
    row.status = std::string(kStatuses[random() % 6]);
    row.title = SampleWords(random, 2 + random() % 6);
    row.linkText = SampleWords(random, 1 + random() % 4);
    if (cyrillicEvery > 0 && i % cyrillicEvery == 0)
      row.linkText = std::string(kCyrillicLinkText) + row.linkText;
    row.category = "category " + std::to_string(random() % 20);
    row.subCategory = "sub " + std::to_string(random() % 50);
    if (random() % 3 == 0) row.contact = "info@" + row.domain;
    if (random() % 4 == 0) row.notes = SampleWords(random, 10 + random() % 40);
    row.relevance = static_cast<int>(random() % 101);
    row.linksBack = random() % 4 == 0;
    row.includeInDirectory = random() % 2 == 0;
    row.linksToCompetitors = random() % 10 == 0;
    visit(i, row);
  }
}

// Appends `row` to `table` (a data set over a partner table) and posts it; the fields it leaves
// empty stay unset, as a search leaves them.
inline void AppendSamplePartner(dataset::TDataSet& table, const TSamplePartner& row) {
  table.Append();
  const auto set = [&](std::string_view name, const std::string& text) {
    if (!text.empty()) table.FieldByName(name).SetAsString(text);
  };
  for (const std::string_view stamp :
       {partners::kCrawlDateField, partners::kLastEmailDateField, partners::kLinkRequestDateField,
        partners::kLinksBackCheckDateField})
    set(stamp, "20250101000000");
  set(partners::kURLField, row.url);
  set(partners::kDomainField, row.domain);
  set(partners::kStatusField, row.status);
  set(partners::kTitleField, row.title);
  set(partners::kLinksPageLinkTextField, row.linkText);
  set(partners::kLinksPageCategoryField, row.category);
  set(partners::kLinksPageSubCategoryField, row.subCategory);
  set(partners::kContactField, row.contact);
  set(partners::kNotesField, row.notes);
  table.FieldByName(partners::kRelevanceField).SetAsInteger(row.relevance);
  table.FieldByName(partners::kLinksBackField).SetAsBoolean(row.linksBack);
  table.FieldByName(partners::kIncludeInDirectoryField).SetAsBoolean(row.includeInDirectory);
  table.FieldByName(partners::kLinksToCompetitorsField).SetAsBoolean(row.linksToCompetitors);
  table.FieldByName(partners::kLinksBackCheckHTTPCodeField).SetAsInteger(200);
  table.Post();
}

}  // namespace tuvaro::sample
