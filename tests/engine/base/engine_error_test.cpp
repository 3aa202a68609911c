/*
 * Raises engine errors through SignalEngineError and checks what is left in two places: the
 * exception object, and the parameters that can be read afterwards by number. Each test that
 * signals goes through CatchSignal, which turns the throw into a value. The order of signals
 * matters for the numbered parameters, because a later signal replaces what an earlier one left.
 * Message formatting is also tested directly, without a throw.
 */
#include "engine/base/engine_error.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

namespace tuvaro::engine {
namespace {

// Returns a copy of the caught exception, so its texts can be examined after the handler has
// ended. If nothing is thrown, the test is marked as failed and an error with code 0 is returned,
// which lets the caller run on.
EVDBEngineError CatchSignal(uint16_t code, TEngineErrorTexts texts = {}) {
  try {
    SignalEngineError(code, std::move(texts));
  } catch (const EVDBEngineError& error) {
    return error;
  }
  ADD_FAILURE() << "SignalEngineError returned";
  return EVDBEngineError(0, 0, 0, {});
}

TEST(EngineErrorTest, KeyViolationCarriesMessageAndTexts) {
  const EVDBEngineError error = CatchSignal(VDB_KEYVIOL, {.Table = "Partners", .Index = "ByName"});
  EXPECT_STREQ(error.what(),
               "VDB Engine Error # 9729 Duplicate key found in the index 'ByName' of the table "
               "'Partners'");
  EXPECT_EQ(error.ErrorCode(), 9729);
  EXPECT_EQ(error.ErrorIndex(), "ByName");
  EXPECT_EQ(error.ErrorTable(), "Partners");
  // Texts the signal did not name read as empty strings.
  for (const std::string* text : {&error.ErrorServer(), &error.ErrorUser(), &error.ErrorDatabase(),
                                  &error.ErrorField(), &error.ErrorMessage()}) {
    EXPECT_EQ(*text, "");
  }
  // Parameter 5 is the index text of the latest signal, read here without the exception object.
  EXPECT_EQ(GetEngineErrorParam(5), "ByName");
}

TEST(EngineErrorTest, MessagesFillPlaceholdersInTheirListedOrder) {
  const struct {
    uint16_t code;
    TEngineErrorTexts texts;
    const char* message;
  } cases[] = {
      {VDB_INVALIDIDXDESC,
       {.Table = "T", .Field = "7", .Index = "I"},
       "Invalid field number '7' specified in the index 'I' for the table 'T'"},
      {VDB_REMOTEUNKNOWN,
       {.Server = "127.0.0.1", .Message = "boom"},
       "An unknown error ('boom') occurred with the connection to the database server at "
       "'127.0.0.1', please check the server log"},
      {VDB_INVALIDFILTER,
       {.Table = "Partners", .Message = "Expected ) in filter expression"},
       "Filter error for the table 'Partners' - Expected ) in filter expression"},
      {VDB_NOTINITIALIZED, {.Table = "ignored"}, "The database engine is not initialized"},
      {VDB_SQLPARSE, {.Message = "x"}, "SQL error - x"},
  };
  // The texts are named by field, so a row can leave out those its message has no place for. The
  // VDB_NOTINITIALIZED row passes a table that its message must ignore.
  for (const auto& c : cases) {
    EXPECT_EQ(FormatEngineErrorMessage(c.code, c.texts), c.message) << c.code;
  }
}

TEST(EngineErrorTest, CodesWithoutMessageGiveUnknownErrorText) {
  // Code 0 has a name but no message, while 12345 has neither. All three codes keep their own
  // number in the text and share the same fallback wording.
  for (uint16_t code : {uint16_t{0}, VDB_REMOTECALLBACK, uint16_t{12345}}) {
    const EVDBEngineError error = CatchSignal(code, {.Table = "T"});
    EXPECT_EQ(std::string(error.what()),
              "VDB Engine Error # " + std::to_string(code) + " An unknown error occurred");
  }
  EXPECT_EQ(GetEngineErrorName(12345), "");
  EXPECT_EQ(GetEngineErrorName(0), "VDB_NONE");
  EXPECT_EQ(GetEngineErrorName(9729), "VDB_KEYVIOL");
}

TEST(EngineErrorTest, EngineErrorCodeOfClassifiesAnyException) {
  EXPECT_EQ(EngineErrorCodeOf(std::runtime_error("other")), VDB_OSUNKNOWN);
  EXPECT_EQ(EngineErrorCodeOf(CatchSignal(VDB_LOCKED)), VDB_LOCKED);
}

TEST(EngineErrorTest, ParamsGiveOsErrorAsTextAndNothingOutOfRange) {
  // errno has to be set before the signal, which records it in the exception and, as decimal text,
  // in parameter 7.
  errno = ENOENT;
  const EVDBEngineError error = CatchSignal(VDB_OSENOENT, {.Table = "Gone"});
  EXPECT_EQ(error.OSErrorCode(), ENOENT);
  EXPECT_EQ(GetEngineErrorParam(7), std::to_string(ENOENT));
  EXPECT_EQ(GetEngineErrorParam(3), "Gone");
  EXPECT_EQ(GetEngineErrorParam(9), "");
  EXPECT_EQ(GetEngineErrorParam(-1), "");
}

TEST(EngineErrorTest, SignalClearsTextsOfTheEarlierError) {
  CatchSignal(VDB_KEYVIOL, {.Table = "Partners", .Index = "ByName"});
  CatchSignal(VDB_READERR, {.Table = "Other"});
  // The second signal names no index, so 'ByName' from the first must be gone.
  EXPECT_EQ(GetEngineErrorParam(5), "");
  EXPECT_EQ(GetEngineErrorMessage(VDB_READERR), "Error reading from the table 'Other'");
}

TEST(EngineErrorTest, LongTextsAreCutOnCharacterBoundaries) {
  const EVDBEngineError ascii = CatchSignal(VDB_READERR, {.Table = std::string(300, 'x')});
  EXPECT_EQ(ascii.ErrorTable(), std::string(255, 'x'));
  // The fixed wording before the name takes 30 bytes, so even a name of 255 bytes would overrun
  // the 254 bytes a message may have.
  EXPECT_EQ(FormatEngineErrorMessage(VDB_READERR, {.Table = std::string(300, 'x')}).size(), 254u);

  std::string umlauts;
  for (int i = 0; i < 150; ++i) umlauts += "\xC3\xBC";  // 300 bytes of "ü"
  const EVDBEngineError utf8 = CatchSignal(VDB_READERR, {.Table = umlauts});
  // A plain cut at 255 bytes would split the 128th two-byte character, so the text ends after 127
  // whole ones, at 254 bytes.
  EXPECT_EQ(utf8.ErrorTable(), umlauts.substr(0, 254));
}

// Every exception describes its own signal, however many threads signal at once.
TEST(EngineErrorTest, ConcurrentSignalsKeepTheirOwnTexts) {
  std::vector<std::thread> threads;
  // Each thread counts in its own element, so no lock is needed, and the counts are read only
  // after the joins.
  std::vector<int> mismatches(8, 0);
  for (int t = 0; t < 8; ++t) {
    threads.emplace_back([t, &mismatches] {
      const std::string table = "Table" + std::to_string(t);
      for (int i = 0; i < 500; ++i) {
        const EVDBEngineError error = CatchSignal(VDB_READERR, {.Table = table});
        if (error.ErrorTable() != table ||
            std::string(error.what()).find("'" + table + "'") == std::string::npos) {
          ++mismatches[t];
        }
      }
    });
  }
  for (std::thread& thread : threads) thread.join();
  for (int count : mismatches) EXPECT_EQ(count, 0);
}

}  // namespace
}  // namespace tuvaro::engine
