/*
 * Runs SQL text on this system's engine and copies the rows into typed values. Construction makes
 * sure the engine runs, then points the session's private directory and the database directory at
 * the same folder; destruction undoes this in reverse. Each call builds its own statement on that
 * directory, and its rows are read out completely before the statement goes out of scope, so a
 * result never depends on a live cursor.
 */
#include "tools/sqllogictest/engine_target.h"

#include <array>
#include <cstring>
#include <string>
#include <vector>

#include "engine/base/engine_error.h"
#include "engine/base/field_types.h"
#include "engine/cursors/data_cursor.h"
#include "engine/expressions/value_conversion.h"
#include "engine/tables/engine_library.h"
#include "sql/query_statement.h"

namespace tuvaro::sqllogictest {
namespace {

// Copies through memcpy because a byte buffer need not be aligned for T, and reading it through a
// cast pointer would break the aliasing rules. The caller provides at least sizeof(T) bytes.
template <class T>
T Load(const uint8_t* bytes) {
  T value;
  std::memcpy(&value, bytes, sizeof value);
  return value;
}

// One result value with the kind SQLite would give it: whole numbers, reals (floats and BCD) and
// text (strings, memos and every other type as its text).
TValue ReadValue(engine::TDataCursor& cursor, const engine::TFieldDescriptor& field,
                 uint8_t* record) {
  TValue value;
  bool isNull = false;
  std::array<uint8_t, 256> buffer{};
  const bool blob = field.Type == engine::kTypeBlob;
  // For a blob this call serves only to learn whether the field is null: no buffer is passed, and
  // ReadStoredBlob fetches the content below, whatever its length.
  cursor.GetFieldValue(field.Number, record, isNull, blob ? nullptr : buffer.data());
  if (isNull) return value;
  switch (field.Type) {
    case engine::kTypeSmallInt:
      value.Kind = TValueKind::Integer;
      value.Integer = Load<int16_t>(buffer.data());
      return value;
    case engine::kTypeWord:
    case engine::kTypeBoolean:
      value.Kind = TValueKind::Integer;
      value.Integer = Load<uint16_t>(buffer.data());
      return value;
    case engine::kTypeInteger:
      value.Kind = TValueKind::Integer;
      value.Integer = Load<int32_t>(buffer.data());
      return value;
    case engine::kTypeLargeInt:
      value.Kind = TValueKind::Integer;
      value.Integer = Load<int64_t>(buffer.data());
      return value;
    case engine::kTypeFloat:
      value.Kind = TValueKind::Real;
      value.Real = Load<double>(buffer.data());
      return value;
    case engine::kTypeBCD:
      // Converts in place: the buffer holds the BCD before the call and the double after it. If
      // the conversion fails, Kind stays Null.
      if (engine::ConvertFieldValue(field.Type, field.DataSize, field.DataDecimals, buffer.data(),
                                    0, sizeof(double), engine::kTypeFloat)) {
        value.Kind = TValueKind::Real;
        value.Real = Load<double>(buffer.data());
      }
      return value;
    case engine::kTypeBlob:
      value.Kind = TValueKind::Text;
      // The callback sizes the string and returns its storage, so the blob is written straight
      // into value.Text without passing through the fixed buffer.
      cursor.ReadStoredBlob(field, record, [&value](uint32_t size) {
        value.Text.resize(size);
        return reinterpret_cast<uint8_t*>(value.Text.data());
      });
      return value;
    default:
      break;
  }
  // A string field is text already and skips the conversion; other types are converted within the
  // same buffer, which is then read up to its first zero byte.
  if (field.Type == engine::kTypeString ||
      engine::ConvertFieldValue(field.Type, field.DataSize, field.DataDecimals, buffer.data(), 0,
                                engine::kConvertBufferSize - 1, engine::kTypeString)) {
    value.Kind = TValueKind::Text;
    value.Text = reinterpret_cast<const char*>(buffer.data());
  }
  return value;
}

TQueryResult ReadRows(engine::TDataCursor& cursor) {
  std::vector<const engine::TFieldDescriptor*> columns;
  // Positions count from 1. Auxiliary fields enter neither ColumnCount nor the rows, so both keep
  // the same width. The stored pointers have to stay valid until the last record is read.
  for (uint16_t position = 1; position <= cursor.GetFieldCount(); ++position) {
    const engine::TFieldDescriptor& field = cursor.GetCursorFieldDef(position);
    if (!field.Auxiliary) columns.push_back(&field);
  }
  TQueryResult result;
  result.ColumnCount = columns.size();
  std::vector<uint8_t> record(cursor.GetRecordSize());
  cursor.First();
  while (cursor.GetNextRecord(record.data()) == 0) {
    TRow& row = result.Rows.emplace_back();
    row.reserve(columns.size());
    for (const engine::TFieldDescriptor* field : columns) {
      row.push_back(ReadValue(cursor, *field, record.data()));
    }
  }
  return result;
}

}  // namespace

TEngineTarget::TEngineUse::TEngineUse() {
  // Started stays false here, so the destructor leaves an engine that somebody else started
  // running.
  if (engine::EngineInitialized()) return;
  engine::InitializeEngine();
  Started = true;
}

TEngineTarget::TEngineUse::~TEngineUse() {
  if (Started) engine::FinalizeEngine();
}

TEngineTarget::TEngineTarget(std::string_view folder) {
  session_.SetPrivateDirectory(folder);
  directory_ = session_.OpenDirectory("", folder, false);
}

// The directory is closed while session_ still exists; engineUse_ is declared before session_ and
// is therefore destroyed after it, which finalizes the engine last.
TEngineTarget::~TEngineTarget() { session_.CloseDirectory(directory_, true); }

void TEngineTarget::Execute(std::string_view sql) { Query(sql); }

TQueryResult TEngineTarget::Query(std::string_view sql) {
  try {
    sql::TQueryStatement statement(*directory_);
    statement.Prepare(sql);
    engine::TDataCursor* cursor = statement.Execute();
    // A statement without a cursor gives a result with no columns and no rows.
    return cursor == nullptr ? TQueryResult{} : ReadRows(*cursor);
  } catch (const engine::EVDBEngineError& error) {
    throw ETargetError(error.what());
  }
}

}  // namespace tuvaro::sqllogictest
