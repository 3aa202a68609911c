#include "core/web/host_identity.h"

#include <gtest/gtest.h>

#include <string>

#include "core/web/url_rules.h"

namespace tuvaro::core {
namespace {

TEST(HostIdentityTest, EverySpellingOfAHostIsOneHost) {
  const std::string_view spellings[] = {
      "xn--mller-fotos-thb.test", "müller-fotos.test",         "MÜLLER-FOTOS.TEST",
      "m%C3%BCller-fotos.test",   "m&uuml;ller-fotos.test",    "XN--MLLER-FOTOS-THB.test",
      "m&#xFC;ller-fotos.test",   "mu\xCC\x88ller-fotos.test",  // u and a combining diaeresis
  };
  for (const std::string_view host : spellings) {
    EXPECT_EQ(HostKey(host), "xn--mller-fotos-thb.test") << host;
    EXPECT_EQ(HostForDisplay(host), "müller-fotos.test") << host;
    // In an address a '#' ends the host: a link's references are decoded before it is read.
    if (host.find('#') != std::string_view::npos) continue;
    EXPECT_EQ(GetDomainName("http://www." + std::string(host) + "/x"), "xn--mller-fotos-thb.test")
        << host;
  }
  EXPECT_NE(HostKey("muller-fotos.test"), HostKey("müller-fotos.test"));
  EXPECT_EQ(HostKey("пример.РФ"), "xn--e1afmkfd.xn--p1ai");
  EXPECT_EQ(GetDomainName("http://фото.пример.рф/"), "xn--e1afmkfd.xn--p1ai");
}

TEST(HostIdentityTest, HostsIdnaRefusesStayComparableAndShowAsWritten) {
  EXPECT_EQ(HostKey("[::1]"), "[::1]");
  EXPECT_EQ(HostKey("Exa_Mple.Test"), "exa_mple.test");
  const std::string longLabel(70, 'a');
  EXPECT_EQ(HostKey(longLabel + ".TEST"), longLabel + ".test");
  EXPECT_EQ(HostForDisplay("[::1]"), "[::1]");
  EXPECT_EQ(HostForDisplay("Shop.Example.test"), "Shop.Example.test");  // ASCII keeps its case
}

TEST(HostIdentityTest, AddressesShowTheirHostInUnicodeAndNothingElseChanges) {
  EXPECT_EQ(URLForDisplay("http://xn--mller-fotos-thb.test/xn--a?q=%41"),
            "http://müller-fotos.test/xn--a?q=%41");
  EXPECT_EQ(URLForDisplay("HTTPS://user@XN--MLLER-FOTOS-THB.TEST:8080/"),
            "HTTPS://user@müller-fotos.test:8080/");
  EXPECT_EQ(URLForDisplay("http://www.Partner-A.test/Page"), "http://www.Partner-A.test/Page");
  EXPECT_EQ(URLForDisplay("not an address"), "not an address");
}

// As browsers show hosts: a label that mixes scripts or could pass for one of ASCII letters keeps
// its ASCII form, in whichever spelling it comes; every other label reads in Unicode.
TEST(HostIdentityTest, AHostThatCouldPassForAnotherShowsInItsAsciiForm) {
  const struct {
    const char* host;
    const char* shown;
  } cases[] = {
      {"xn--80ak6aa92e.com", "xn--80ak6aa92e.com"},  // "аррӏе": all Cyrillic, reads as "apple"
      {"аррӏе.com", "xn--80ak6aa92e.com"},
      {"%D0%B0%D1%80%D1%80%D3%8F%D0%B5.com", "xn--80ak6aa92e.com"},
      {"xn--e1argc3h.test", "xn--e1argc3h.test"},      // "ѕсоре", reads as "scope"
      {"xn--pple-43d.com", "xn--pple-43d.com"},        // Cyrillic "а" before Latin "pple"
      {"paypаl.com", "xn--paypl-7ve.com"},             // Latin with a Cyrillic "а"
      {"xn--btcoin-p9a.test", "xn--btcoin-p9a.test"},  // a dotless "ı" passes for "i"
      {"www.xn--mnchen-3ya.xn--80ak6aa92e.com", "www.münchen.xn--80ak6aa92e.com"},
      {"xn--e1afmkfd.xn--p1ai", "пример.рф"},
      {"xn--80aswg.test", "сайт.test"},
      {"xn--mxaard0a.test", "αθηνα.test"},
      {"xn--wgv71a119e.jp", "日本語.jp"},
      {"xn--r8jz45g.test", "例え.test"},
      {"xn--strae-oqa.test", "straße.test"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(HostForDisplay(c.host), c.shown) << c.host;
    EXPECT_EQ(URLForDisplay("http://" + std::string(c.host) + "/Links.htm"),
              "http://" + std::string(c.shown) + "/Links.htm")
        << c.host;
  }
}

// An address keeps its host mapped by UTS #46 in Unicode form: every spelling of a host gives one
// normal form, and one key in ASCII form.
TEST(HostIdentityTest, AnAddressKeepsItsHostMappedInItsUnicodeForm) {
  const struct {
    const char* url;
    const char* normal;
  } cases[] = {
      {"http://MÜNCHEN-partner.test/", "http://münchen-partner.test/"},
      {"http://münchen-partner.test", "http://münchen-partner.test/"},
      {"http://xn--mnchen-partner-gsb.test/Seite", "http://münchen-partner.test/Seite"},
      {"http://XN--MNCHEN-PARTNER-GSB.TEST/", "http://münchen-partner.test/"},
      {"http://M%C3%BCNCHEN-partner.test/", "http://münchen-partner.test/"},
      {"http://mu\xCC\x88nchen-partner.test/", "http://münchen-partner.test/"},
      {"https://ΑΘΗΝΑ.test:443/Ά", "https://αθηνα.test/Ά"},
      {"http://STRASSE.test/", "http://strasse.test/"},
      {"http://straße.test/", "http://straße.test/"},
      {"http://Www.Example.COM:8080/P", "http://www.example.com:8080/P"},
      {"http://Exa_Mple.Test/", "http://exa_mple.test/"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(NormalizeURL(c.url), c.normal) << c.url;
    EXPECT_EQ(URLKey(c.url), URLKey(c.normal)) << c.url;
    EXPECT_EQ(NormalizeURL(c.normal), c.normal) << c.url;  // the normal form is a fixed point
  }
  EXPECT_EQ(URLKey("http://MÜNCHEN-partner.test/Seite"),
            "http://xn--mnchen-partner-gsb.test/Seite");
  EXPECT_EQ(GetRootURL("http://M%C3%BCNCHEN-partner.test/x", true), "http://münchen-partner.test/");
  EXPECT_NE(URLKey("http://münchen-partner.test/a"), URLKey("http://münchen-partner.test/A"));
  EXPECT_NE(URLKey("http://münchen-partner.test/"), URLKey("http://munchen-partner.test/"));
  EXPECT_EQ(NormalHost("mÜnchen-partner.test"), "münchen-partner.test");
}

TEST(HostIdentityTest, AMailDomainGoesInItsAsciiForm) {
  EXPECT_EQ(EmailAddressWithAsciiDomain("post@müller-fotos.test"), "post@xn--mller-fotos-thb.test");
  EXPECT_EQ(EmailAddressWithAsciiDomain("иван@пример.рф"), "иван@xn--e1afmkfd.xn--p1ai");
  EXPECT_EQ(EmailAddressWithAsciiDomain("John@Partner-A.test"), "John@partner-a.test");
  EXPECT_EQ(EmailAddressWithAsciiDomain("no-domain"), "no-domain");
}

}  // namespace
}  // namespace tuvaro::core
