#include "engine/storage/record.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <memory>
#include <thread>
#include <vector>

namespace tuvaro::engine {
namespace {

// A record whose size grows (a repaired header, a record taken over by a larger table) keeps the
// bytes it had and reads zeros after them, whether its image stays inside the record or moves
// out of it.
TEST(TRecordTest, GrowingKeepsTheImageAndZeroesTheRest) {
  struct TCase {
    uint16_t from;
    uint16_t to;
  };
  for (const TCase& growth : {TCase{20, 64}, TCase{64, 65}, TCase{40, 3157}, TCase{3157, 6000}}) {
    SCOPED_TRACE(std::to_string(growth.from) + " -> " + std::to_string(growth.to));
    auto record = std::make_unique<TRecord>();
    record->SetRecordSize(growth.from);
    for (uint16_t i = 0; i < growth.from; ++i) record->GetBuffer()[i] = static_cast<uint8_t>(i | 1);
    record->SetRecordSize(growth.to);
    for (uint16_t i = 0; i < growth.from; ++i) {
      ASSERT_EQ(record->GetBuffer()[i], static_cast<uint8_t>(i | 1)) << "byte " << i;
    }
    for (uint16_t i = growth.from; i < growth.to; ++i) {
      ASSERT_EQ(record->GetBuffer()[i], 0) << "byte " << i;
    }
  }
}

// Records come from rooms shared by every thread: sessions on several threads that make and drop
// records at once never get the same room for two live records, and never see another's bytes.
TEST(TRecordTest, ThreadsMakingAndDroppingRecordsKeepTheirOwnImages) {
  constexpr int kThreads = 4;
  constexpr int kRounds = 20;
  constexpr int kRecords = 700;
  std::vector<std::thread> threads;
  std::vector<int> failures(kThreads, 0);
  for (int t = 0; t < kThreads; ++t) {
    threads.emplace_back([t, &failures] {
      const uint16_t size = t % 2 == 0 ? 19 : 300;
      for (int round = 0; round < kRounds; ++round) {
        std::vector<std::unique_ptr<TRecord>> records;
        for (int i = 0; i < kRecords; ++i) {
          records.push_back(std::make_unique<TRecord>());
          records.back()->SetRecordSize(size);
          std::fill_n(records.back()->GetBuffer(), size, static_cast<uint8_t>(t * 31 + i));
        }
        for (int i = 0; i < kRecords; ++i) {
          const uint8_t* image = records[i]->GetBuffer();
          for (uint16_t b = 0; b < size; ++b) {
            if (image[b] != static_cast<uint8_t>(t * 31 + i)) ++failures[t];
          }
        }
        // Every other record goes first, so that rooms come back out of order.
        for (int i = 0; i < kRecords; i += 2) records[i].reset();
      }
    });
  }
  for (std::thread& thread : threads) thread.join();
  for (int t = 0; t < kThreads; ++t) EXPECT_EQ(failures[t], 0) << "thread " << t;
}

}  // namespace
}  // namespace tuvaro::engine
