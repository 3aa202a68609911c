/*
 * Exercises the nodes that expression trees are built from: their pooling, value buffers and
 * argument slots, then comparing, copying, searching and serializing whole trees. NewExpToken
 * takes a node from a process-wide pool, and dropping its TExpTokenPtr gives it back, so the
 * fixture empties the pool around each test to make the idle counts exact. Small helpers build
 * columns, integer constants and binary nodes, which the tests join into trees.
 */
#include "engine/expressions/exp_token.h"

#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "engine/base/field_types.h"
#include "engine/expressions/expression_stream.h"
#include "engine/expressions/expression_tree.h"

namespace tuvaro::engine {
namespace {

TExpTokenPtr Column(const char* name) {
  TExpTokenPtr token = NewExpToken();
  token->Class = kClassColumn;
  token->Text = name;
  token->ColumnName = name;
  return token;
}

// The value and its source text are passed separately, so a test can make them disagree.
// SetValueSize comes before the copy because it sizes the buffer that the four bytes go into.
TExpTokenPtr IntegerConstant(int32_t value, const char* text) {
  TExpTokenPtr token = NewExpToken();
  token->Class = kClassConstant;
  token->Text = text;
  token->EngineType = kTypeInteger;
  token->SetValueSize(4);
  std::memcpy(token->Value(), &value, 4);
  return token;
}

// Takes over both children, leaving the caller's pointers null. Parent links are not set here; a
// test that needs them sets them itself.
TExpTokenPtr Binary(uint8_t code, TExpTokenPtr left, TExpTokenPtr right) {
  TExpTokenPtr token = NewExpToken();
  token->Class = kClassBinary;
  token->Code = code;
  token->Left = std::move(left);
  token->Right = std::move(right);
  return token;
}

// The pool is process-wide; tests start from an empty one.
class ExpTokenTest : public ::testing::Test {
 protected:
  void SetUp() override { ClearExpTokenPool(); }
  // The tokens held by the test body have been destroyed by now and may have gone back to the
  // pool, so this clears those too.
  void TearDown() override { ClearExpTokenPool(); }
};

// With 300 tokens in use none is idle. Dropping them all leaves 256 in the pool and the other 44
// are not kept. Taking one brings the count to 255, and releasing it restores 256 and nulls the
// caller's pointer.
TEST_F(ExpTokenTest, PoolKeepsAtMost256IdleTokens) {
  std::vector<TExpTokenPtr> tokens;
  for (int i = 0; i < 300; ++i) tokens.push_back(NewExpToken());
  EXPECT_EQ(IdleExpTokenCount(), 0u);
  tokens.clear();
  EXPECT_EQ(IdleExpTokenCount(), 256u);
  TExpTokenPtr token = NewExpToken();
  EXPECT_EQ(IdleExpTokenCount(), 255u);
  ReleaseExpToken(token);
  EXPECT_EQ(token, nullptr);
  EXPECT_EQ(IdleExpTokenCount(), 256u);
}

TEST_F(ExpTokenTest, ReleasingATreeReturnsEveryNode) {
  // Two operators and three columns make the five nodes expected back in the pool.
  TExpTokenPtr tree = Binary(kOpAdd, Column("a"), Binary(kOpMultiply, Column("b"), Column("c")));
  FreeExpressionTree(tree);
  EXPECT_EQ(IdleExpTokenCount(), 5u);
  TExpTokenPtr reused = NewExpToken();  // comes back cleared
  EXPECT_EQ(reused->Class, 0);
  EXPECT_EQ(reused->Left, nullptr);
  // An unused marker is -1, not 0, so clearing a token is more than zeroing it.
  EXPECT_EQ(reused->Markers[0], -1);
  EXPECT_TRUE(reused->ColumnName.empty());
}

// The buffer starts at 256 bytes and a size of 300 takes it to 512. A smaller size does not shrink
// it; only Reset brings it back to 256.
TEST_F(ExpTokenTest, ValueBufferGrowsInStepsAndResetTrimsIt) {
  TExpTokenPtr token = NewExpToken();
  EXPECT_EQ(token->ValueCapacity(), 256u);
  token->SetValueSize(300);
  token->Value()[299] = 9;
  EXPECT_EQ(token->ValueCapacity(), 512u);
  token->SetValueSize(10);
  EXPECT_EQ(token->ValueCapacity(), 512u);
  token->Reset();
  EXPECT_EQ(token->ValueCapacity(), 256u);
  EXPECT_EQ(token->Value()[255], 0);
  token->SetValueSize(5);
  // Size 0 is the exception to keeping the capacity: it gives the buffer up, and Reset then
  // provides one of 256 bytes again.
  token->SetValueSize(0);
  EXPECT_EQ(token->ValueCapacity(), 0u);
  token->Reset();
  EXPECT_EQ(token->ValueCapacity(), 256u);
}

// Setting slot 3 first makes the list four long with slots 0 to 2 empty. Reading an empty slot or
// one past the end gives null, so callers can ask for an argument without checking the size.
TEST_F(ExpTokenTest, ArgumentsGrowWithEmptySlots) {
  TExpTokenPtr function = NewExpToken();
  EXPECT_EQ(function->GetArgument(0), nullptr);
  function->SetArgument(3, Column("x"));
  ASSERT_EQ(function->Arguments.size(), 4u);
  EXPECT_EQ(function->GetArgument(0), nullptr);
  EXPECT_EQ(function->GetArgument(3)->ColumnName, "x");
  EXPECT_EQ(function->GetArgument(4), nullptr);
}

TEST_F(ExpTokenTest, TreesCompareByStructureNamesAndValues) {
  const TExpTokenPtr ab = Binary(kOpAdd, Column("a"), Column("b"));
  const TExpTokenPtr cd = Binary(kOpAdd, Column("c"), Column("d"));
  EXPECT_FALSE(SameExpressionTrees(ab.get(), cd.get()));
  const TExpTokenPtr copy1 = CopyExpressionTree(*ab);
  const TExpTokenPtr copy2 = CopyExpressionTree(*ab);
  EXPECT_TRUE(SameExpressionTrees(copy1.get(), copy2.get()));
  // The copy is deep: its children are nodes of their own, not shared with the source.
  EXPECT_NE(copy1->Left.get(), ab->Left.get());

  const TExpTokenPtr upper = Column("NAME");
  EXPECT_TRUE(SameExpressionTrees(Column("Name").get(), upper.get()));
  // For constants the stored value decides, not the text: 5 written as "5" or "05" is the same
  // token, while 5 and 6 differ even though both carry the text "5".
  EXPECT_TRUE(IntegerConstant(5, "5")->IsSameToken(*IntegerConstant(5, "05")));
  EXPECT_FALSE(IntegerConstant(5, "5")->IsSameToken(*IntegerConstant(6, "5")));

  // Two NULL constants count as the same token here, unlike in an SQL comparison, because the
  // question is whether the trees are alike.
  TExpTokenPtr null1 = NewExpToken();
  TExpTokenPtr null2 = NewExpToken();
  for (TExpToken* n : {null1.get(), null2.get()}) {
    n->Class = kClassConstant;
    n->IsNull = true;
    n->Text = "NULL";
  }
  EXPECT_TRUE(SameExpressionTrees(null1.get(), null2.get()));
  EXPECT_TRUE(SameExpressionTrees(nullptr, nullptr));
  EXPECT_FALSE(SameExpressionTrees(null1.get(), nullptr));
}

// The column sits in the second argument of a function on the right side, so the search must go
// through argument lists as well as child links, and pass over the constants before it.
TEST_F(ExpTokenTest, FindsFirstColumnAndAggregateCodes) {
  TExpTokenPtr function = NewExpToken();
  function->Class = kClassFunction;
  function->SetArgument(0, IntegerConstant(1, "1"));
  function->SetArgument(1, Column("Domain"));
  const TExpTokenPtr tree = Binary(kOpEqual, IntegerConstant(1, "1"), std::move(function));
  ASSERT_NE(FindFirstColumnToken(tree.get()), nullptr);
  EXPECT_EQ(FindFirstColumnToken(tree.get())->ColumnName, "Domain");
  EXPECT_EQ(FindFirstColumnToken(IntegerConstant(1, "1").get()), nullptr);
  EXPECT_EQ(AggregateCode("count"), kFnCount);
  EXPECT_EQ(AggregateCode("RunSum"), kFnRunSum);
  // Names are matched without regard to case, and 0 means that the name is not an aggregate.
  EXPECT_EQ(AggregateCode("UPPER"), 0);
}

TEST_F(ExpTokenTest, TreePredicatesForThePlanner) {
  TExpTokenPtr function = NewExpToken();
  function->Class = kClassFunction;
  function->SetArgument(0, Column("Domain"));
  TExpTokenPtr comparison = Binary(kOpEqual, IntegerConstant(1, "1"), std::move(function));
  // The column is found although it is only an argument of the function on the right.
  EXPECT_TRUE(ContainsColumnReference(comparison.get()));
  EXPECT_FALSE(ContainsColumnReference(comparison->Left.get()));
  TExpTokenPtr prepared = Binary(kOpEqual, Column("Name"), IntegerConstant(1, "1"));
  prepared->Class = kClassStringCompare;  // prepared comparisons do not count
  EXPECT_FALSE(ContainsColumnReference(prepared.get()));
  EXPECT_FALSE(ContainsColumnReference(nullptr));

  // NOT (a OR b) AND c, with the parents the type checker sets.
  TExpTokenPtr either = Binary(kOpOr, Column("a"), Column("b"));
  // Plain pointers are kept because each owner is null once moved into the next node. The nodes
  // themselves stay where they are, so the pointers remain valid while the tree lives.
  TExpToken* orNode = either.get();
  TExpTokenPtr negation = NewExpToken();
  negation->Class = kClassUnary;
  negation->Code = kOpNot;
  negation->Left = std::move(either);
  orNode->Parent = negation.get();
  TExpToken* notNode = negation.get();
  TExpTokenPtr tree = Binary(kOpAnd, std::move(negation), Column("c"));
  // Parent links must be set for these checks, since the answer for a node can depend on the node
  // above it: the OR node below counts as negated only through its parent.
  notNode->Parent = tree.get();
  EXPECT_TRUE(IsOrExpression(orNode));
  EXPECT_FALSE(IsOrExpression(notNode));  // NOT turns the answer round
  EXPECT_FALSE(IsOrExpression(tree.get()));
  EXPECT_TRUE(IsNotExpression(notNode));
  EXPECT_TRUE(IsNotExpression(orNode));  // a binary node answers for its parent
  EXPECT_FALSE(IsNotExpression(tree.get()));
  EXPECT_FALSE(IsNotExpression(tree->Right.get()));
  EXPECT_FALSE(IsNotExpression(nullptr));
}

TEST_F(ExpTokenTest, StreamsRoundTripInTheArgumentListForm) {
  std::vector<uint8_t> stream;
  // A null tree is allowed and writes nothing.
  EXPECT_EQ(SerializeExpressionTreeWithArgs(nullptr, stream), 0u);

  TExpTokenPtr constant = IntegerConstant(42, "42");
  constant->TableName = "Partners";
  ASSERT_GT(SerializeExpressionTreeWithArgs(constant.get(), stream), 0u);
  TExpTokenPtr read;
  ASSERT_TRUE(DeserializeExpressionTree(stream, read));
  EXPECT_TRUE(read->IsSameToken(*IntegerConstant(42, "42")));
  EXPECT_EQ(read->Text, "42");
  EXPECT_TRUE(read->TableName.empty());  // not carried

  TExpTokenPtr like = NewExpToken();
  like->Class = kClassPredicate;
  like->Code = kPredLike;
  like->SetArgument(0, Column("URL"));
  like->SetArgument(1, IntegerConstant(7, "7"));
  const TExpTokenPtr tree =
      Binary(kOpAnd, std::move(like), Binary(kOpLess, Column("a"), Column("b")));
  // The stream still holds the constant written before. The size matching and the tree reading
  // back whole show that a call replaces earlier content instead of adding to it.
  const std::size_t size = SerializeExpressionTreeWithArgs(tree.get(), stream);
  EXPECT_EQ(size, stream.size());
  ASSERT_TRUE(DeserializeExpressionTree(stream, read));
  EXPECT_TRUE(SameExpressionTrees(read.get(), tree.get()));
}

// Both calls get the same node, with no arguments and an empty Right link. Only the plain form
// writes the child on Third, so its stream must be the longer one; the argument-list form drops
// that child.
TEST_F(ExpTokenTest, PlainFormCarriesTheThirdChild) {
  TExpTokenPtr node = NewExpToken();
  node->Class = kClassFunction;
  node->Code = kFnIf;
  node->Left = Column("a");
  node->Third = Column("c");
  std::vector<uint8_t> plain;
  std::vector<uint8_t> withArgs;
  const std::size_t plainSize = SerializeExpressionTree(node.get(), plain);
  SerializeExpressionTreeWithArgs(node.get(), withArgs);
  EXPECT_EQ(plainSize, plain.size());
  EXPECT_GT(plain.size(), withArgs.size());  // the third child's record
}

TEST_F(ExpTokenTest, DamagedStreamsAreRejectedWithoutLeakingNodes) {
  const TExpTokenPtr tree =
      Binary(kOpOr, Column("a"), Binary(kOpGreater, Column("b"), IntegerConstant(3, "3")));
  std::vector<uint8_t> stream;
  SerializeExpressionTreeWithArgs(tree.get(), stream);
  // The pool starts empty here so that the idle count at the end comes from the reads alone. The
  // source tree is still in use and is not part of it.
  ClearExpTokenPool();

  std::vector<std::vector<uint8_t>> damaged;
  damaged.emplace_back(stream.begin(), stream.end() - 1);  // cut short
  damaged.push_back(stream);
  damaged.back().push_back(0);  // a byte left over
  damaged.push_back(stream);
  damaged.back()[4] = 2;  // the class item (after the empty text) claims two bytes
  damaged.push_back(stream);
  std::memset(damaged.back().data(), 0xFF, 4);  // a text length beyond the stream
  for (const std::vector<uint8_t>& bad : damaged) {
    // Starting with a token in hand proves that a failed read nulls the result rather than leaving
    // the old one in place.
    TExpTokenPtr read = NewExpToken();
    EXPECT_FALSE(DeserializeExpressionTree(bad, read));
    EXPECT_EQ(read, nullptr);
  }
  // Every node taken while reading went back to the pool.
  const std::size_t idle = IdleExpTokenCount();
  // Each NewExpToken takes one idle token while there is any, so draining the pool checks the
  // reported count against the tokens really handed out.
  std::vector<TExpTokenPtr> taken;
  while (IdleExpTokenCount() > 0) taken.push_back(NewExpToken());
  EXPECT_EQ(taken.size(), idle);
  // The limit is the five nodes of the source tree plus the token that each pass starts with. It
  // does not grow with the number of damaged streams, because a pass can reuse what the one before
  // returned.
  EXPECT_LE(idle, 5u + 1u);
}

}  // namespace
}  // namespace tuvaro::engine
