#pragma once

// The node of every expression tree of the engine's expression language (filters, Locate and
// Lookup conditions, every expression of an SQL statement), and the process-wide pool that every
// node comes from and returns to.

#include <array>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

namespace tuvaro::sql {
class TSourceTable;
class TDataQuery;
}  // namespace tuvaro::sql

namespace tuvaro::engine {

// What a node is.
enum TExpTokenClass : uint8_t {
  kClassUnary = 1,          // NOT, unary minus and plus; child Left
  kClassBinary = 2,         // comparisons, AND, OR, arithmetic, concatenation; Left and Right
  kClassStringCompare = 3,  // prepared string comparison; Left and Right
  kClassColumn = 4,
  kClassConstant = 5,    // constant, NULL or parameter
  kClassSubSelect = 6,   // right-hand side of IN and NOT IN
  kClassFunction = 10,   // function or aggregate; Arguments
  kClassPredicate = 12,  // LIKE, BETWEEN, IN and their NOT forms; Arguments
};

// Operator and function codes. IS NULL and IS NOT NULL are kOpEqual and kOpNotEqual nodes whose
// right child is a NULL constant.
enum TExpCode : uint8_t {
  kOpEqual = 3,
  kOpNotEqual = 4,
  kOpGreater = 5,
  kOpLess = 6,
  kOpGreaterEqual = 7,
  kOpLessEqual = 8,
  kOpNot = 9,
  kOpAnd = 10,
  kOpOr = 11,
  kOpNegate = 15,
  kOpIdentity = 16,
  kOpAdd = 17,  // also concatenation, "||"
  kOpSubtract = 18,
  kOpMultiply = 19,
  kOpDivide = 20,
  kFnSum = 23,
  kFnRunSum = 24,
  kFnCount = 25,
  kFnMin = 26,
  kFnMax = 27,
  kFnAvg = 28,
  kPredLike = 32,
  kPredIn = 33,
  kPredInSubSelect = 34,
  kFnUpper = 36,
  kFnLower = 37,
  kPredBetween = 41,
  kPredNotBetween = 42,
  kPredNotLike = 43,
  kPredNotIn = 44,
  kPredNotInSubSelect = 45,
  kFnSubstring = 46,
  kFnReplace = 47,
  kFnPos = 48,
  kFnOccurs = 49,
  kFnTrimLeading = 50,
  kFnTrimTrailing = 51,
  kFnTrimBoth = 52,
  kFnLength = 53,
  kFnCast = 54,
  kFnExtractYear = 55,
  kFnExtractMonth = 56,
  kFnExtractWeek = 57,
  kFnExtractDay = 58,
  kFnExtractDayOfWeek = 59,
  kFnExtractDayOfYear = 60,
  kFnExtractHour = 61,
  kFnExtractMinute = 62,
  kFnExtractSecond = 63,
  kFnIf = 64,
  kFnCoalesce = 65,
  kFnIfNull = 66,
  kFnAbs = 67,
  kFnRound = 68,
  kFnTextSearch = 69,
  kFnTextOccurs = 70,
  kFnLastAutoInc = 71,
  kFnIdentCurrent = 72,
};

// The bits of a node's Code that name the operator or function.
inline constexpr uint8_t kCodeMask = 127;

class TExpToken;
class TInListSet;

// Gives a node back to the pool (with everything below it).
struct TExpTokenReleaser {
  void operator()(TExpToken* token) const;
};

// Ownership of a node and, through its links, of its subtree. Dropping it returns the nodes to
// the pool.
using TExpTokenPtr = std::unique_ptr<TExpToken, TExpTokenReleaser>;

// One node. A tree owns its nodes through Left, Right, Third and Arguments; Parent, SourceTable
// and SubQuery are references only (the SQL engine owns those objects). A tree is used by the one
// cursor, filter or statement that owns it; nodes come from NewExpToken.
class TExpToken {
 public:
  static constexpr std::size_t kValueStep = 256;

  TExpToken();

  // Clears every field and link (releasing the subtrees) and leaves a zeroed 256-byte value.
  void Reset();
  // Copies every field except the links (Left, Right, Third, Arguments), which stay as they
  // were: children cannot be shared between owners. Parent is copied as a reference.
  void Assign(const TExpToken& source);
  // Releases Left, Right, Third and every argument.
  void ReleaseLinks();

  // The value in the stored form of EngineType (strings zero-terminated). The buffer holds at
  // least ValueSize bytes, in 256-byte steps.
  uint8_t* Value() { return value_.data(); }
  const uint8_t* Value() const { return value_.data(); }
  uint32_t ValueSize() const { return valueSize_; }
  std::size_t ValueCapacity() const { return value_.size(); }
  // Sets the value size, growing the buffer (never shrinking it) as needed; 0 or less frees it.
  // Evaluation sets sizes for every value of every record, mostly to what they already are.
  void SetValueSize(int64_t size) {
    if (size != static_cast<int64_t>(valueSize_)) ResizeValue(size);
  }

  // Argument i, or nullptr when i is not below the argument count.
  TExpToken* GetArgument(std::size_t i) const;
  // Stores the token at i, growing the list with empty slots as needed.
  void SetArgument(std::size_t i, TExpTokenPtr token);

  // Same class and code, column and table names equal ignoring case, same parameter mark,
  // partial length, case flag, type, subtype, value size and decimals; for constants also the
  // same null flag and value bytes. The text is not compared.
  bool IsSameToken(const TExpToken& other) const;

  std::string Text;  // source text of the node
  uint8_t Class = 0;
  uint8_t Code = 0;
  std::array<uint8_t, 3> Flags{};
  std::array<int32_t, 2> Markers{-1, -1};
  bool JoinMark = false;
  std::string ColumnName;  // at most 255 bytes
  uint16_t FieldNumber = 0;
  std::string TableName;  // at most 255 bytes
  sql::TSourceTable* SourceTable = nullptr;
  sql::TDataQuery* SubQuery = nullptr;
  bool IsNull = false;
  bool IsParameter = false;
  int32_t PartialLength = 0;  // class 3: leading characters compared, 0 = whole strings
  bool CaseInsensitive = false;
  uint8_t EngineType = 0;  // 0 = not typed (a bare NULL)
  uint8_t SubType = 0;
  uint8_t Decimals = 0;
  bool ColumnFromString = false;
  uint8_t SavedType = 0;
  uint8_t SavedSubType = 0;
  uint32_t SavedSize = 0;
  uint8_t SavedDecimals = 0;
  TExpToken* Parent = nullptr;
  // A prepared IN list's constants as a set (in_list_set.h), shared by the copies of the node.
  std::shared_ptr<const TInListSet> InList;
  TExpTokenPtr Left;
  TExpTokenPtr Right;
  TExpTokenPtr Third;
  std::vector<TExpTokenPtr> Arguments;

 private:
  void ClearFields();
  void ResizeValue(int64_t size);

  std::vector<uint8_t> value_;
  uint32_t valueSize_ = 0;
};

// A cleared node from the process-wide pool (a new one when the pool is empty). Thread-safe.
TExpTokenPtr NewExpToken();
// Returns a node and its subtree to the pool, which keeps at most 256 idle nodes and destroys
// the rest; `token` becomes empty. Thread-safe.
void ReleaseExpToken(TExpTokenPtr& token);
// Idle nodes in the pool.
std::size_t IdleExpTokenCount();
// Destroys every idle node (engine stop).
void ClearExpTokenPool();

}  // namespace tuvaro::engine
