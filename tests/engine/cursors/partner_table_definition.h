#pragma once

// The program's partner table as the table component creates it: its fields in declaration order
// (AutoInc first, then alphabetical), the unique case-insensitive URL index as primary index and
// the three secondary indexes, with the component's CreateTable arguments (language 0, version
// 1.0, BLOB blocks of 512 bytes, the internal primary index allowed, default full-text
// parameters). Shared by the cursor tests, the crash helper and the partner benchmark.

#include <cstdint>
#include <string>
#include <vector>

#include "engine/base/field_types.h"
#include "engine/storage/field_descriptor.h"
#include "engine/storage/index_file_format.h"
#include "engine/tables/data_table.h"

namespace tuvaro::engine::partner {

// Field numbers, in declaration order.
enum TPartnerField : uint16_t {
  kAutoInc = 1,
  kContact,
  kCrawlDate,
  kDomain,
  kEmailHistory,
  kIncludeInDirectory,
  kKeywords,
  kLastEmailDate,
  kLinkRequestDate,
  kLinksBack,
  kLinksBackCheckDate,
  kLinksBackCheckHTTPCode,
  kLinksBackURL,
  kLinksPageBannerURL,
  kLinksPageCategory,
  kLinksPageDescription,
  kLinksPageLink,
  kLinksPageLinkText,
  kLinksPageSubCategory,
  kLinksToCompetitors,
  kNotes,
  kRelevance,
  kSelectedContactEmail,
  kSelectedContactName,
  kStatus,
  kTitle,
  kURL,
  kFieldCount = kURL,
};

inline TTableDefinition PartnerTableDefinition() {
  struct TSpec {
    const char* name;
    uint8_t type;
    uint8_t size;
    uint8_t subType;
    bool required;
  };
  constexpr uint8_t kString = kTypeString;
  constexpr uint8_t kMemo = kTypeBlob;
  const TSpec specs[] = {
      {"AutoInc", kTypeInteger, 0, kSubTypeAutoInc, true},
      {"Contact", kMemo, 0, kSubTypeMemo, false},
      {"CrawlDate", kString, 14, 0, true},
      {"Domain", kString, 250, 0, true},
      {"EmailHistory", kMemo, 0, kSubTypeMemo, false},
      {"IncludeInDirectory", kTypeBoolean, 0, 0, true},
      {"Keywords", kMemo, 0, kSubTypeMemo, false},
      {"LastEmailDate", kString, 14, 0, true},
      {"LinkRequestDate", kString, 14, 0, true},
      {"LinksBack", kTypeBoolean, 0, 0, true},
      {"LinksBackCheckDate", kString, 14, 0, true},
      {"LinksBackCheckHTTPCode", kTypeWord, 0, 0, true},
      {"LinksBackURL", kString, 250, 0, false},
      {"LinksPageBannerURL", kString, 250, 0, false},
      {"LinksPageCategory", kString, 250, 0, false},
      {"LinksPageDescription", kMemo, 0, kSubTypeMemo, false},
      {"LinksPageLink", kString, 250, 0, false},
      {"LinksPageLinkText", kString, 250, 0, false},
      {"LinksPageSubCategory", kString, 250, 0, false},
      {"LinksToCompetitors", kTypeBoolean, 0, 0, true},
      {"Notes", kMemo, 0, kSubTypeMemo, false},
      {"Relevance", kTypeWord, 0, 0, true},
      {"SelectedContactEmail", kString, 250, 0, false},
      {"SelectedContactName", kString, 250, 0, false},
      {"Status", kString, 250, 0, true},
      {"Title", kString, 250, 0, false},
      {"URL", kString, 250, 0, true},
  };
  TTableDefinition definition;
  uint16_t number = 1;
  for (const TSpec& spec : specs) {
    TFieldDescriptor field;
    field.Number = number++;
    field.Name = spec.name;
    field.Type = spec.type;
    field.DeclaredSize = spec.size;
    field.SubType = spec.subType;
    field.Required = spec.required;
    definition.Fields.push_back(field);
  }
  const auto index = [](const char* name, uint16_t field, bool unique, bool noCase) {
    TIndexDescriptor descriptor;
    descriptor.SetName(name);
    descriptor.SetUnique(unique);
    descriptor.SetCaseInsensitive(noCase);
    descriptor.SetFieldNumber(0, field);
    return descriptor;
  };
  definition.Indexes = {index("IdxURL", kURL, true, true), index("IdxStatus", kStatus, false, true),
                        index("IdxDomain", kDomain, false, true),
                        index("IdxIncludeInLD", kIncludeInDirectory, false, false)};
  return definition;
}

// The 14-digit time stamp that means "never".
inline const std::string kNeverTimestamp = "00000000000000";

}  // namespace tuvaro::engine::partner
