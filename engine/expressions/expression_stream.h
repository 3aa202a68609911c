#pragma once

// The byte-stream form of expression trees exchanged with a remote database server. Each node is
// one record of items, every item a 4-byte little-endian length L and L bytes: text, class, code,
// first flag byte, column name, field number (2), value size (4), value, null flag, partial
// length (4), case flag, engine type, subtype, decimals, then the stream positions of the
// children. A node's record comes first, then its Left subtree, its Right subtree, then its Third
// subtree (plain form) or its argument subtrees one after another (argument-list form). The root
// starts at 0, so a child position of 0 means "no such child".

#include <cstddef>
#include <cstdint>
#include <span>
#include <vector>

#include "engine/expressions/exp_token.h"

namespace tuvaro::engine {

// Plain form: the children's items are the Left, Right and Third positions. Replaces `stream`
// with the tree's bytes and returns their number (0 for a null tree).
std::size_t SerializeExpressionTree(const TExpToken* tree, std::vector<uint8_t>& stream);

// Argument-list form: Left position, Right position, argument count, position of the first
// argument. Empty argument slots are not written (the count covers the written ones).
std::size_t SerializeExpressionTreeWithArgs(const TExpToken* tree, std::vector<uint8_t>& stream);

// Reads the argument-list form. An empty stream gives true and a null tree. A stream that breaks
// the layout (an item of the wrong length, a text longer than its field, bytes missing or left
// over, nesting deeper than 4096) gives false and a null tree; the nodes read so far go back to
// the pool.
bool DeserializeExpressionTree(std::span<const uint8_t> stream, TExpTokenPtr& tree);

}  // namespace tuvaro::engine
