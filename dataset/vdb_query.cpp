/*
 * Runs one SQL text as a dataset: the text is parsed for parameters, prepared on a statement of
 * the database and executed, and the resulting cursor feeds the dataset. Opening reaches this
 * through CreateCursor, while ExecSQL executes first and lets the opening take over the cursor it
 * already has. Each execution fills unbound parameters from the master record, encodes them and
 * runs the statement under the session lock. The statement depends on the open database, so it is
 * freed before the last use flag lets the database go.
 */
#include "dataset/vdb_query.h"

#include <cstring>
#include <utility>

#include "dataset/data_source.h"
#include "dataset/database_error.h"
#include "dataset/field_type_map.h"
#include "dataset/vdb_database.h"
#include "dataset/vdb_session.h"
#include "engine/base/engine_error.h"
#include "engine/base/field_types.h"
#include "engine/base/string_routines.h"
#include "engine/cursors/data_cursor.h"

namespace tuvaro::dataset {
namespace {

using sql::TBlobParameter;
using sql::TParameterDescriptor;

// Shortest text worth preparing.
constexpr std::size_t kShortestStatement = 2;

// One parameter's descriptor and, for values that go inline, their native bytes.
struct TEncodedParameter {
  TParameterDescriptor Descriptor;
  bool HasValue = false;
  std::vector<uint8_t> Inline;
};

// The inline bytes hold only a length and a pointer; the data stays in `bytes`. A short string may
// keep its characters inside the string object, so even moving that object would break the
// pointer.
TEncodedParameter EncodeBlob(TEngineType type, const std::string& bytes, bool hasValue) {
  TEncodedParameter encoded;
  encoded.Descriptor.Type = engine::kTypeBlob;
  encoded.Descriptor.SubType = type.SubType;
  encoded.Descriptor.Size = sizeof(TBlobParameter);
  encoded.HasValue = hasValue;
  const TBlobParameter slot{bytes.size(), reinterpret_cast<const uint8_t*>(bytes.data())};
  encoded.Inline.resize(sizeof slot);
  std::memcpy(encoded.Inline.data(), &slot, sizeof slot);
  return encoded;
}

TEncodedParameter EncodeInline(TEngineType type, std::size_t size, uint8_t decimals,
                               bool hasValue) {
  TEncodedParameter encoded;
  encoded.Descriptor.Type = type.Type;
  encoded.Descriptor.SubType = type.SubType;
  encoded.Descriptor.Size = static_cast<uint8_t>(size);
  encoded.Descriptor.Decimals = decimals;
  encoded.HasValue = hasValue;
  encoded.Inline.assign(size, 0);
  return encoded;
}

// `blobs` keeps the bytes a BLOB slot points to; it is reserved for every parameter, so its
// strings never move.
TEncodedParameter EncodeParameter(const TParam& param, std::vector<std::string>& blobs) {
  const TFieldType dataType = param.DataType();
  const TEngineType type = EngineTypeOf(dataType);
  if (type.Type == 0) DatabaseErrorFmt(messages::kNoParameterValue, param.Name());
  if (IsBlobFieldType(dataType)) {
    return EncodeBlob(type, blobs.emplace_back(param.AsString()), !param.IsNull());
  }
  if (IsStringFieldType(dataType)) {
    const std::string value = param.AsString();
    const std::string_view text = engine::TrimTrailingChar(value, " ");
    // Descriptor.Size is one byte: a text of 250 characters goes inline with Size 251, one of 251
    // characters becomes a memo BLOB.
    if (text.size() > kLongestInlineValue) {
      return EncodeBlob({engine::kTypeBlob, engine::kSubTypeMemo}, blobs.emplace_back(text), true);
    }
    // The extra byte stays zero and ends the text. A text of blanks only trims to nothing and is
    // passed as having no value.
    TEncodedParameter encoded = EncodeInline(type, text.size() + 1, 0, !text.empty());
    std::memcpy(encoded.Inline.data(), text.data(), text.size());
    return encoded;
  }
  if (param.GetDataSize() > kLongestInlineValue) {
    return EncodeBlob({engine::kTypeBlob, engine::kSubTypeBinary},
                      blobs.emplace_back(param.AsString()), true);
  }
  const uint8_t decimals = dataType == TFieldType::ftBCD ? TParam::kBCDDecimals : 0;
  TEncodedParameter encoded = EncodeInline(type, param.GetDataSize(), decimals, !param.IsNull());
  if (encoded.HasValue) param.GetData(encoded.Inline.data());
  return encoded;
}

}  // namespace

// Works in two passes, as the buffer can be sized only when the slots are known. With inline
// values of 4, 8 and 2 bytes the slots start at 0, 5 and 14 and the buffer takes 17 bytes. A
// parameter without a value keeps its full slot with a zero first byte, so later offsets do not
// depend on nulls.
TParameterBlock EncodeParameters(const TParams& params) {
  TParameterBlock block;
  block.Blobs.reserve(params.Count());
  std::vector<TEncodedParameter> encoded;
  encoded.reserve(params.Count());
  std::size_t length = 0;
  for (std::size_t i = 0; i < params.Count(); ++i) {
    encoded.push_back(EncodeParameter(params[i], block.Blobs));
    encoded.back().Descriptor.Offset = length;
    length += encoded.back().Inline.size() + 1;
  }
  block.Buffer.assign(length, 0);
  for (const TEncodedParameter& parameter : encoded) {
    block.Descriptors.push_back(parameter.Descriptor);
    if (!parameter.HasValue) continue;
    uint8_t* slot = block.Buffer.data() + parameter.Descriptor.Offset;
    slot[0] = 1;
    std::memcpy(slot + 1, parameter.Inline.data(), parameter.Inline.size());
  }
  return block;
}

// ---- Data link ----

TDataSet* TVDBQueryDataLink::DetailDataSet() { return &query_; }

void TVDBQueryDataLink::ActiveChanged() {
  if (query_.Active()) query_.RefreshParams();
}

void TVDBQueryDataLink::CheckBrowseMode() {
  if (query_.Active()) query_.CheckBrowseMode();
}

// A change reported for a single field does not rerun the query; only one without a field does.
void TVDBQueryDataLink::RecordChanged(TField* field) {
  if (field == nullptr && query_.Active()) query_.RefreshParams();
}

// ---- Query ----

TVDBQuery::TVDBQuery(TComponent* owner) : TVDBDBDataSet(owner) {}

// Must happen here: in the base destructor a virtual call no longer reaches this class, and the
// database would be handed back before the statement is freed.
TVDBQuery::~TVDBQuery() { Disconnect(); }

std::string TVDBQuery::SQLText() const {
  std::string text;
  for (const std::string& line : sql_) {
    // Empty lines at the start add nothing: "", "a", "", "b" gives "a", an empty line and "b".
    if (!text.empty()) text += '\n';
    text += line;
  }
  return text;
}

void TVDBQuery::SetSQL(std::vector<std::string> lines) {
  if (lines == sql_) return;
  sql_ = std::move(lines);
  SQLChanged();
}

void TVDBQuery::SQLChanged() {
  // The prepared statement belongs to the old text, so it goes before the new text is parsed.
  Disconnect();
  const std::string text = SQLText();
  if (!paramCheck_) {
    processedText_ = text;
  } else {
    TParams fresh;
    processedText_ = fresh.ParseSQL(text, true);
    fresh.AssignValues(params_);
    params_ = std::move(fresh);
  }
  DataEvent(TDataEvent::dePropertyChange);
}

void TVDBQuery::SetMaxRowCount(int32_t count) {
  maxRowCount_ = count;
  if (statement_ != nullptr) statement_->SetMaxRowCount(count);
}

void TVDBQuery::SetReadOnly(bool value) {
  if (value == readOnly_) return;
  CheckInactive();
  readOnly_ = value;
}

void TVDBQuery::SetDataSource(TDataSource* source) {
  if (IsLinkedTo(source)) DatabaseError(messages::kCircularDataLink);
  dataLink_.SetDataSource(source);
}

// ---- Preparing ----

void TVDBQuery::Prepare() {
  CheckInactive();
  if (Prepared()) return;
  // PrepareStatement uses Database(), which is null until a flag is set. On failure UnPrepare
  // frees the statement and then gives up the flag.
  SetDBFlag(kFlagPrepared, true);
  try {
    PrepareStatement();
  } catch (...) {
    UnPrepare();
    throw;
  }
}

void TVDBQuery::UnPrepare() {
  FreeStatement();
  SetDBFlag(kFlagPrepared, false);
}

// Needs a use flag already set, since it dereferences the database and its session. An existing
// statement is kept, which is what makes repeated runs after Prepare cheap.
void TVDBQuery::PrepareStatement() {
  if (statement_ != nullptr) return;
  if (processedText_.size() < kShortestStatement) DatabaseError(messages::kNoSQLStatement);
  TVDBDatabase& database = *Database();
  TVDBSession& session = *database.Session();
  statement_ = std::make_unique<sql::TQueryStatement>(*database.Handle());
  statement_->LiveRequested = requestLive_;
  statement_->SetMaxRowCount(maxRowCount_);
  statement_->SetPasswordCallback(
      [&session](sql::TQueryStatement&) { return session.PasswordCallback(); });
  TSessionLock lock(session);
  statement_->Prepare(processedText_);
}

void TVDBQuery::FreeStatement() {
  // The statement owns this cursor, so the pointer must not outlast it.
  handedOverCursor_ = nullptr;
  statement_.reset();
}

void TVDBQuery::Disconnect() {
  Close();
  UnPrepare();
}

void TVDBQuery::SetDBFlag(int flag, bool value) {
  // With both the open and the prepared flag set, closing the query clears only the first and the
  // statement survives. With the open flag alone, the statement goes before the base class
  // releases the database.
  if (!value && IsLastDBFlag(flag)) FreeStatement();
  TVDBDBDataSet::SetDBFlag(flag, value);
}

bool TVDBQuery::IsLastDBFlag(int flag) const {
  // Clearing a flag that is not set changes nothing, so it must not count as clearing the last
  // one.
  if (!DBFlag(flag)) return false;
  for (int other = 0; other < kFlagCount; ++other) {
    if (other != flag && DBFlag(other)) return false;
  }
  return true;
}

// ---- Executing ----

engine::TDataCursor* TVDBQuery::CreateCursor() {
  // Taken once: the next opening finds the pointer empty and executes again.
  if (handedOverCursor_ != nullptr) return std::exchange(handedOverCursor_, nullptr);
  return Execute();
}

engine::TDataCursor* TVDBQuery::Execute() {
  if (sql_.empty()) DatabaseError(messages::kNoSQLStatement);
  try {
    return ExecuteStatement();
  } catch (const engine::EVDBEngineError& error) {
    // Only this error code drops the statement; after other engine errors it stays for another
    // try.
    if (error.ErrorCode() == engine::VDB_SQLPARSE) UnPrepare();
    throw;
  }
}

engine::TDataCursor* TVDBQuery::ExecuteStatement() {
  PrepareStatement();
  SetParamsFromMaster();
  // Must live until Execute returns, because BLOB slots point into its strings.
  const TParameterBlock parameters = EncodeParameters(params_);
  statement_->SetProgressCallback([this](sql::TQueryStatement&, int percent, bool& abort) {
    if (OnQueryProgress) OnQueryProgress(*this, static_cast<uint16_t>(percent), abort);
  });
  engine::TDataCursor* cursor = nullptr;
  {
    TSessionLock lock(*Database()->Session());
    cursor = statement_->Execute(parameters.Descriptors, parameters.Buffer);
  }
  // From here GetCanModify refuses edits on a result that cannot be written.
  if (cursor != nullptr && cursor->ReadOnly()) readOnly_ = true;
  rowsAffected_ = statement_->RowsAffected();
  executionTime_ = statement_->ExecutionTime();
  return cursor;
}

void TVDBQuery::SetParamsFromMaster() {
  TDataSet* master = DataSource() != nullptr ? DataSource()->DataSet() : nullptr;
  if (master == nullptr) return;
  master->FieldDefs().Update();
  for (std::size_t i = 0; i < params_.Count(); ++i) {
    TParam& param = params_[i];
    if (param.Bound()) continue;
    const TField& field = master->FieldByName(param.Name());
    param.SetDataType(field.DataType());
    if (field.IsNull()) {
      param.Clear();
    } else {
      param.SetValue(field.Value());
    }
    // Keeps the parameter unbound, so the next run fills it from the master again; bound ones are
    // skipped above.
    param.SetBound(false);
  }
}

void TVDBQuery::ExecSQL() {
  CheckInactive();
  // Executing needs the database. For a SELECT the flag stays set for the opening; otherwise it is
  // cleared, which also frees the statement unless Prepare holds it. The row count and time were
  // copied to fields before that.
  SetDBFlag(kFlagOpen, true);
  try {
    engine::TDataCursor* cursor = Execute();
    if (statement_ != nullptr && statement_->Kind() == sql::kStatementSelect && cursor != nullptr) {
      handedOverCursor_ = cursor;
      Open();
    } else {
      SetDBFlag(kFlagOpen, false);
    }
  } catch (...) {
    handedOverCursor_ = nullptr;
    SetDBFlag(kFlagOpen, false);
    throw;
  }
}

void TVDBQuery::RefreshParams() {
  // Controls see the close and reopen as one change. EnableControls must follow on both paths, or
  // they would stay disabled.
  DisableControls();
  try {
    TDataSet* master = dataLink_.DataSet();
    if (master != nullptr && master->Active() && master->State() != TDataSetState::dsSetKey) {
      Close();
      Open();
    }
  } catch (...) {
    EnableControls();
    throw;
  }
  EnableControls();
}

}  // namespace tuvaro::dataset
