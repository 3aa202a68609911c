/*
 * Moves expression nodes between the trees that own them and one process-wide pool, and manages
 * each node's value buffer. NewExpToken wraps a pooled node in a pointer whose deleter brings it
 * back; dropping that pointer first empties the node's links, so a subtree returns node by node
 * along the same path. Assign copies a node without its children, which keeps ownership of every
 * subtree single.
 */
#include "engine/expressions/exp_token.h"

#include <algorithm>
#include <cstring>

#include "engine/base/locale_compare.h"
#include "engine/base/object_pool.h"
#include "engine/expressions/in_list_set.h"

namespace tuvaro::engine {
namespace {

constexpr std::size_t kTokenPoolCapacity = 256;

struct TResetToken {
  void operator()(TExpToken& token) const { token.Reset(); }
};

TObjectPool<TExpToken, TResetToken>& TokenPool() {
  static TObjectPool<TExpToken, TResetToken> pool(kTokenPoolCapacity);
  return pool;
}

// Sizes 1 and 256 give 256, and 257 gives 512.
std::size_t RoundUpToStep(std::size_t size) {
  return (size + TExpToken::kValueStep - 1) / TExpToken::kValueStep * TExpToken::kValueStep;
}

bool SameNames(const std::string& a, const std::string& b) {
  return LocaleCompareStrings(0, 0, a, b, 0, true) == 0;
}

}  // namespace

void TExpTokenReleaser::operator()(TExpToken* token) const {
  // Children go first, outside the pool's lock.
  token->ReleaseLinks();
  // The links are already empty here, so the ReleaseLinks in Reset finds nothing to give back and
  // cannot re-enter the pool.
  TokenPool().Release(std::unique_ptr<TExpToken>(token));
}

TExpToken::TExpToken() : value_(kValueStep, 0) {}

void TExpToken::ClearFields() {
  Text.clear();
  Class = 0;
  Code = 0;
  Flags = {};
  Markers = {-1, -1};
  JoinMark = false;
  ColumnName.clear();
  FieldNumber = 0;
  TableName.clear();
  SourceTable = nullptr;
  SubQuery = nullptr;
  IsNull = false;
  IsParameter = false;
  PartialLength = 0;
  CaseInsensitive = false;
  EngineType = 0;
  SubType = 0;
  Decimals = 0;
  ColumnFromString = false;
  SavedType = 0;
  SavedSubType = 0;
  SavedSize = 0;
  SavedDecimals = 0;
  Parent = nullptr;
  InList.reset();
}

void TExpToken::Reset() {
  ClearFields();
  ReleaseLinks();
  // Leaves size 0 with a 256-byte buffer, so SetValueSize(0) on a reset node does nothing, while
  // from a larger size it frees the buffer.
  valueSize_ = 0;
  // A grown buffer goes back to one step; a freed one is made again.
  if (value_.size() != kValueStep) {
    value_.assign(kValueStep, 0);
    // assign keeps the larger allocation; this asks for the excess back, so an idle node does not
    // hold on to a long value.
    value_.shrink_to_fit();
  } else {
    std::fill(value_.begin(), value_.end(), 0);
  }
}

void TExpToken::ReleaseLinks() {
  Left.reset();
  Right.reset();
  Third.reset();
  Arguments.clear();
}

void TExpToken::Assign(const TExpToken& source) {
  if (&source == this) return;
  Text = source.Text;
  Class = source.Class;
  Code = source.Code;
  Flags = source.Flags;
  Markers = source.Markers;
  JoinMark = source.JoinMark;
  ColumnName = source.ColumnName;
  FieldNumber = source.FieldNumber;
  TableName = source.TableName;
  SourceTable = source.SourceTable;
  SubQuery = source.SubQuery;
  // The buffer only grows: a 512-byte target that takes a 256-byte source keeps its upper 256
  // bytes as they were.
  if (source.value_.size() > value_.size()) value_.resize(source.value_.size());
  std::copy(source.value_.begin(), source.value_.end(), value_.begin());
  valueSize_ = source.valueSize_;
  IsNull = source.IsNull;
  IsParameter = source.IsParameter;
  PartialLength = source.PartialLength;
  CaseInsensitive = source.CaseInsensitive;
  EngineType = source.EngineType;
  SubType = source.SubType;
  Decimals = source.Decimals;
  ColumnFromString = source.ColumnFromString;
  SavedType = source.SavedType;
  SavedSubType = source.SavedSubType;
  SavedSize = source.SavedSize;
  SavedDecimals = source.SavedDecimals;
  Parent = source.Parent;
  InList = source.InList;
}

// Growing or freeing may move the buffer, so a pointer taken from Value() must be fetched again
// afterwards.
void TExpToken::ResizeValue(int64_t size) {
  if (size <= 0) {
    value_.clear();
    value_.shrink_to_fit();
    valueSize_ = 0;
    return;
  }
  const std::size_t capacity = RoundUpToStep(static_cast<std::size_t>(size));
  // Existing bytes stay and new ones are zero. Going from 300 to 10 keeps the 512-byte buffer and
  // changes only the size.
  if (capacity > value_.size()) value_.resize(capacity, 0);
  valueSize_ = static_cast<uint32_t>(size);
}

TExpToken* TExpToken::GetArgument(std::size_t i) const {
  return i < Arguments.size() ? Arguments[i].get() : nullptr;
}

void TExpToken::SetArgument(std::size_t i, TExpTokenPtr token) {
  if (i >= Arguments.size()) Arguments.resize(i + 1);
  // A token already at i goes back to the pool with its subtree.
  Arguments[i] = std::move(token);
}

bool TExpToken::IsSameToken(const TExpToken& other) const {
  if (Class != other.Class || Code != other.Code || IsParameter != other.IsParameter ||
      PartialLength != other.PartialLength || CaseInsensitive != other.CaseInsensitive ||
      EngineType != other.EngineType || SubType != other.SubType ||
      valueSize_ != other.valueSize_ || Decimals != other.Decimals ||
      !SameNames(ColumnName, other.ColumnName) || !SameNames(TableName, other.TableName)) {
    return false;
  }
  // Children are not looked at, so two "+" nodes over different operands can be equal here;
  // comparing trees means visiting the children as well.
  if (Class != kClassConstant) return true;
  return IsNull == other.IsNull &&
         (valueSize_ == 0 || std::memcmp(Value(), other.Value(), valueSize_) == 0);
}

TExpTokenPtr NewExpToken() { return TExpTokenPtr(TokenPool().Get().release()); }

void ReleaseExpToken(TExpTokenPtr& token) { token.reset(); }

std::size_t IdleExpTokenCount() { return TokenPool().IdleCount(); }

void ClearExpTokenPool() { TokenPool().Clear(); }

}  // namespace tuvaro::engine
