#pragma once

// The plain stream form of expression trees (expression_stream.h) carries no argument lists, only
// Left, Right and Third: servers older than version 3.04 get their filters in that form, with
// the arguments of functions and predicates moved into those links first.

#include "engine/expressions/exp_token.h"

namespace tuvaro::engine {

// Moves the arguments of functions and predicates into child links, throughout the tree:
// one-argument functions (aggregates, UPPER, LOWER, LENGTH, EXTRACT, ABS) take theirs as Left;
// SUBSTRING, CAST and BETWEEN take arguments 0 and 1 as Left and Right and argument 2 as Right's
// Right; REPLACE the subject as Left, the search as Right and the replacement as Right's Right;
// POS, OCCURS and TRIM the text as Left and the search or trim character as Right; IF its
// condition, THEN and ELSE as Left, Right and Third; ROUND, LIKE and IN with a sub-select their
// two; IN with a list its value as Left and the elements as a chain of Right links.
//
// False, leaving `tree` as it was, when the plain form cannot carry the tree: COALESCE, IFNULL,
// TEXTSEARCH, TEXTOCCURS, LASTAUTOINC and IDENT_CURRENT keep their argument lists, which that
// form would drop, and an argument that another one must follow in its Right link may hold a
// Right child of its own (BETWEEN Qty + 1 AND 9), which that link would overwrite.
bool NormalizeFunctionArguments(TExpTokenPtr& tree);

}  // namespace tuvaro::engine
