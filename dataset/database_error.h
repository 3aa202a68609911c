/*
 * Gives the dataset framework one exception type, the texts it is raised with and two helpers that
 * throw it. A caller passes a constant from the table to DatabaseError, or to DatabaseErrorFmt
 * when the text holds a "%s" to fill. Both helpers are [[noreturn]], so a function with a result
 * may end in such a call without a return statement, as TDataSet::CreateBlobStream does. The
 * constants are views of string literals and stay valid for the whole run.
 */
#pragma once

#include <stdexcept>
#include <string>
#include <string_view>

namespace tuvaro::dataset {

// The dataset framework's error: misuse of a session, database, dataset, field or parameter
// (a closed dataset asked to edit, an unknown field name, a name already taken). Engine failures
// stay EVDBEngineError.
class EDatabaseError : public std::runtime_error {
 public:
  // runtime_error keeps its own copy of the text, so what() stays valid after the string built by
  // DatabaseErrorFmt is gone.
  explicit EDatabaseError(const std::string& message) : std::runtime_error(message) {}
};

// The framework's messages, one table, with those the session, database, table and query
// components raise; "%s" marks where DatabaseErrorFmt puts its argument.
namespace messages {
inline constexpr std::string_view kSessionNameMissing = "Session name is missing.";
inline constexpr std::string_view kInvalidSessionName = "Session name %s is not valid.";
inline constexpr std::string_view kDuplicateSessionName = "Session name %s already exists.";
inline constexpr std::string_view kSessionActive =
    "Cannot perform this operation on an active session.";
inline constexpr std::string_view kAutoSessionActive =
    "Cannot perform this operation on the active auto-session.";
inline constexpr std::string_view kAutoSessionExclusive =
    "The active auto-session can be the only active session.";
inline constexpr std::string_view kAutoSessionExists = "This auto-session already exists.";
inline constexpr std::string_view kDatabaseNameMissing = "Database name is missing.";
inline constexpr std::string_view kInvalidDatabaseName = "Database name %s is not valid.";
inline constexpr std::string_view kDuplicateDatabaseName = "Database name %s already exists.";
inline constexpr std::string_view kDatabaseOpen =
    "Cannot perform this operation on an open database.";
inline constexpr std::string_view kDatabaseClosed =
    "Cannot perform this operation on a closed database.";
inline constexpr std::string_view kTransactionActive =
    "Database %s already has an active transaction.";
inline constexpr std::string_view kNoTransaction = "Database %s has no active transaction.";
inline constexpr std::string_view kDataSetOpen = "Cannot perform this operation on an open dataset";
inline constexpr std::string_view kDataSetClosed =
    "Cannot perform this operation on a closed dataset";
// Raised by Edit, Insert and Append when GetCanModify gives false, before BeforeEdit or
// BeforeInsert fires.
inline constexpr std::string_view kDataSetReadOnly = "Cannot modify a read-only dataset";
inline constexpr std::string_view kDataSetEmpty =
    "Cannot perform this operation on an empty dataset";
// TDataSet::UpdateRecord raises this outside dsEdit, dsInsert and dsSetKey, so calling Post while
// browsing ends here.
inline constexpr std::string_view kNotEditing = "Table is not in edit or insert mode.";
inline constexpr std::string_view kFieldReadOnly = "Field %s cannot be modified.";
// The quotes are part of the text: FieldByName("Total") without such a field reports "Field
// 'Total' not found".
inline constexpr std::string_view kFieldNotFound = "Field '%s' not found";
inline constexpr std::string_view kFieldRequired = "Field '%s' must have a value";
// Raised while binding fields at open, when a persistent field's type differs from its
// definition's.
inline constexpr std::string_view kFieldTypeMismatch = "Field '%s' is not of the expected type";
inline constexpr std::string_view kInvalidFieldValue = "'%s' is not a valid value";
inline constexpr std::string_view kFieldNotInIndex = "Field %s is not in the current index.";
inline constexpr std::string_view kFieldIndexOutOfRange = "Field index out of range.";
inline constexpr std::string_view kIndexFieldMissing = "Cannot access index field %s.";
inline constexpr std::string_view kNoIndexForFields = "No index for fields '%s'";
// TDataSource::SetDataSet raises this before it changes anything, so the source keeps its earlier
// dataset.
inline constexpr std::string_view kCircularDataLink = "Circular data links are not allowed.";
inline constexpr std::string_view kParameterNotFound = "Parameter '%s' not found";
// Comes from Resync with rmExact, which GotoBookmark uses; without rmExact a neighbouring record
// is taken instead.
inline constexpr std::string_view kRecordNotFound = "Record not found";
inline constexpr std::string_view kErrorCreatingTableHandle = "Error creating table handle.";
inline constexpr std::string_view kMissingTableName = "Missing table name.";
inline constexpr std::string_view kNoSQLStatement = "No SQL statement available";
inline constexpr std::string_view kNoParameterValue = "No value for parameter '%s'";
}  // namespace messages

// Throws EDatabaseError with `message`.
[[noreturn]] void DatabaseError(std::string_view message);
// Throws EDatabaseError with `format`, its first "%s" replaced by `argument`.
[[noreturn]] void DatabaseErrorFmt(std::string_view format, std::string_view argument);

}  // namespace tuvaro::dataset
