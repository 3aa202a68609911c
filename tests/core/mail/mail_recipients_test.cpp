/*
 * Checks how the recipient boxes of a link request get their contents: a name made from an
 * address, the address and name choices with one preselected, and the note on where an address
 * came from. The addresses found on a site travel as one comma-separated text, and each function
 * that needs them is handed that text anew. The chosen address that GetRecipientChoices returns is
 * what the name and note functions are then asked about, so the tests chain them the same way.
 */
#include "core/mail/mail_recipients.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace tuvaro::core {
namespace {

using ::testing::ElementsAre;

// The local part is cut at '.', '_' and '-', empty pieces are dropped, and each piece gets a
// capital first letter. A piece of one letter is an initial and gets a period: "j_doe-x" gives "J.
// Doe X.". Letters count as characters, not bytes, so the two-byte "п" is still an initial. The
// rest of a piece keeps its case, as in "McDonald".
TEST(GetNameFromEmailAddressTest, MakesANameFromTheLocalPart) {
  struct Case {
    std::string address, expected;
  };
  const Case cases[] = {
      {"john.a.smith@example.com", "John A. Smith"},
      {"j_doe-x@example.com", "J. Doe X."},
      {"mary@example.com", "Mary"},
      {"mcDonald.o@a@b.com", "McDonald O."},  // the first '@' ends the local part
      {"john..smith@example.com", "John Smith"},
      {".john@example.com", "John"},
      {"иван.п@пример.test", "Иван П."},
      {"élodie@site.test", "Élodie"},
      {"@example.com", ""},
      {"no address", ""},
      {"", ""},
  };
  for (const Case& c : cases)
    EXPECT_EQ(GetNameFromEmailAddress(c.address), c.expected) << c.address;
}

TEST(GetRecipientEmailNoteTest, TellsWhetherTheAddressWasFoundOnTheSite) {
  const std::string found = "sales@other.test, Info@Widgets.net";
  EXPECT_EQ(GetRecipientEmailNote("info@widgets.net", found), "(email was on recipient's site)");
  // Sharing the domain with a found address is not enough; the whole address has to be in the
  // list.
  EXPECT_EQ(GetRecipientEmailNote("webmaster@widgets.net", found), "(email is unverified)");
  // Short texts are never taken as found, even when they occur in the list.
  EXPECT_EQ(GetRecipientEmailNote("s@ot", found), "(email is unverified)");
  // The empty text occurs in every text, so a plain substring search alone would report it as
  // found.
  EXPECT_EQ(GetRecipientEmailNote("", found), "(email is unverified)");
}

TEST(GetRecipientChoicesTest, OffersFoundAndGenericAddressesAndPreselectsOne) {
  struct Case {
    const char* what;
    std::string selectedAddress, domain, found;
    std::vector<std::string> addresses;
    std::string chosen;
  };
  const Case cases[] = {
      {"a found address at the domain is chosen; prefixes already present are not added",
       "",
       "widgets.net",
       "sales@other.test , info@widgets.net",
       {"info@widgets.net", "sales@other.test", "support@widgets.net", "webmaster@widgets.net"},
       "info@widgets.net"},
      {"nothing at the domain: the first address in sorted order",
       "",
       "widgets.net",
       "zed@other.test,bob@other.test",
       {"bob@other.test", "info@widgets.net", "sales@widgets.net", "support@widgets.net",
        "webmaster@widgets.net", "zed@other.test"},
       "bob@other.test"},
      {"nothing found: the webmaster address",
       "",
       "widgets.net",
       "",
       {"info@widgets.net", "sales@widgets.net", "support@widgets.net", "webmaster@widgets.net"},
       "webmaster@widgets.net"},
      {"the selected address wins and joins the list; duplicates are ignored without regard to "
       "case",
       "Boss@Widgets.net",
       "widgets.net",
       "info@widgets.net, INFO@widgets.net, , boss@widgets.net",
       {"boss@widgets.net", "info@widgets.net", "sales@widgets.net", "support@widgets.net",
        "webmaster@widgets.net"},
       "boss@widgets.net"},
      {"entries on several lines lose their line breaks and tabs",
       "",
       "widgets.net",
       "info@widgets.net,\r\n\tjoe@widgets.net\r\n",
       {"info@widgets.net", "joe@widgets.net", "sales@widgets.net", "support@widgets.net",
        "webmaster@widgets.net"},
       "info@widgets.net"},
  };
  for (const Case& c : cases) {
    const TRecipientChoices choices = GetRecipientChoices("", c.selectedAddress, c.domain, c.found);
    // Comparing whole vectors checks the order too, which matters because the second case
    // preselects the first entry.
    EXPECT_EQ(choices.addresses, c.addresses) << c.what;
    EXPECT_EQ(choices.chosenAddress, c.chosen) << c.what;
  }
}

TEST(GetRecipientChoicesTest, OffersTheDomainItsShortNameWebmasterAndTheSelectedName) {
  struct Case {
    std::string selectedName, domain;
    std::vector<std::string> names;
  };
  const Case cases[] = {
      {"", "www.widgets.net", {"www.widgets.net", "Widgets", "Webmaster"}},
      {"Jane Doe", "Gadgets.COM", {"Gadgets.COM", "Gadgets", "Webmaster", "Jane Doe"}},
      {"webmaster", "widgets.co.uk", {"widgets.co.uk", "Webmaster"}},  // no shorter name
  };
  for (const Case& c : cases) {
    EXPECT_EQ(GetRecipientChoices(c.selectedName, "", c.domain, "").names, c.names) << c.domain;
  }
}

// A name the partner's site gave an address ("mailto:Photo Desk <photos@site.test>") is offered
// first, the one of the preselected address before the others, and is the name the box shows.
TEST(GetRecipientChoicesTest, OffersTheNamesTheSiteGaveItsAddressesFirst) {
  struct Case {
    const char* what;
    std::string selectedName, selectedAddress, found;
    std::string chosen;
    std::vector<std::string> names;
    std::string shownName;
  };
  const Case cases[] = {
      {"one named address",
       "",
       "",
       "Photo Desk <photos@site.test>",
       "photos@site.test",
       {"Photo Desk", "site.test", "Webmaster"},
       "Photo Desk"},
      {"the preselected address's name first",
       "",
       "ann@site.test",
       "Photo Desk <photos@site.test>,Ann Lee <ann@site.test>,joe@site.test",
       "ann@site.test",
       {"Ann Lee", "Photo Desk", "site.test", "Webmaster"},
       "Ann Lee"},
      {"an address without name gets the name made from it",
       "",
       "joe.smith@site.test",
       "Photo Desk <photos@site.test>,joe.smith@site.test",
       "joe.smith@site.test",
       {"Photo Desk", "site.test", "Webmaster"},
       "Joe Smith"},
      {"the user's chosen name stays among them",
       "Mr. Lee",
       "",
       "Photo Desk <photos@site.test>",
       "photos@site.test",
       {"Photo Desk", "site.test", "Webmaster", "Mr. Lee"},
       "Photo Desk"},
  };
  for (const Case& c : cases) {
    const TRecipientChoices choices =
        GetRecipientChoices(c.selectedName, c.selectedAddress, "site.test", c.found);
    EXPECT_EQ(choices.chosenAddress, c.chosen) << c.what;
    EXPECT_EQ(choices.names, c.names) << c.what;
    // The shown name is looked up by the chosen address, so a wrong preselection fails here as
    // well.
    EXPECT_EQ(GetRecipientName(choices.chosenAddress, c.found), c.shownName) << c.what;
    // The address must also be recognised inside an entry of the form "Name <address>".
    EXPECT_EQ(GetRecipientEmailNote(choices.chosenAddress, c.found),
              "(email was on recipient's site)")
        << c.what;
  }
}

TEST(SplitFoundAddressTest, ReadsAnAddressWithOrWithoutItsName) {
  const TFoundAddress named = SplitFoundAddress("Photo Desk <photos@site.test>");
  EXPECT_EQ(named.name, "Photo Desk");
  EXPECT_EQ(named.address, "photos@site.test");
  const TFoundAddress bare = SplitFoundAddress("photos@site.test");
  EXPECT_EQ(bare.name, "");
  EXPECT_EQ(bare.address, "photos@site.test");
  // The reverse of SplitFoundAddress: an empty name gives the bare address, without angle brackets
  // around it.
  EXPECT_EQ(FoundAddressEntry("Photo Desk", "photos@site.test"), "Photo Desk <photos@site.test>");
  EXPECT_EQ(FoundAddressEntry("", "photos@site.test"), "photos@site.test");
}

}  // namespace
}  // namespace tuvaro::core
