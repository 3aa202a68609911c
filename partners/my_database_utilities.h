#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace tuvaro::dataset {
class TVDBDatabase;
class TVDBQuery;
class TVDBTable;
}  // namespace tuvaro::dataset

// The routines through which the main window and its dialogs reach a project's partner table: they
// point the components at the table's files, declare the table's fields and indexes (the one place
// the partner table's schema lives) and turn a typed project name into one that fits a file name.
// They keep no state and show no message; the component routines report failure only by their
// result. Main thread only, as the components are.
namespace tuvaro::partners {

// Points `database`, `table` and `query` at the table file `fileName` (a project's DatabasePath)
// without opening anything: the database on the file's folder in the default session, named after
// the file name without its dots; the table on that database, exclusive, named by the whole file
// name; the query on that database, live and unfiltered. False when a component refused a
// setting. Raises EAssertionFailed for a missing component.
bool ConnectProjectDatabase(dataset::TVDBDatabase* database, dataset::TVDBTable* table,
                            dataset::TVDBQuery* query, std::string_view fileName);

// Declares the partner table's fields and indexes on `table` and creates the table when it does
// not exist; an existing table is never touched. False when the table could not be made. Raises
// EAssertionFailed for a missing table.
bool DefineProjectTable(dataset::TVDBTable* table);

// The partner table's indexes that the closed table `table` lacks (a damaged index file lost
// their definitions), by name; and the table given them all again, its rows kept (raises what the
// restructure raised, the table then left as it was).
std::vector<std::string> MissingPartnerIndexes(dataset::TVDBTable& table);
void RestorePartnerIndexes(dataset::TVDBTable& table);

// Detaches `database`, `table` and `query` from any table file: closed, names and folder
// cleared, the table no longer exclusive. False when a component refused. Raises
// EAssertionFailed for a missing component.
bool DisconnectProjectDatabase(dataset::TVDBDatabase* database, dataset::TVDBTable* table,
                               dataset::TVDBQuery* query);

// The file-name part of the table file `fileName` (after its last '/'), and the name under which
// ConnectProjectDatabase registers that file's database: the file name without its dots.
std::string_view TableFileNameOf(std::string_view fileName);
std::string ProjectDatabaseName(std::string_view fileName);

// `name` without the characters that cannot stand in a file name (\ / : * ? < > | and the double
// quote) and without single quotes, and without blanks at either end.
std::string CleanProjectName(std::string_view name);

}  // namespace tuvaro::partners
