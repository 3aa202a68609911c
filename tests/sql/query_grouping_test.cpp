#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "sql/sql_execution_fixture.h"

namespace tuvaro::sql::testing {
namespace {

using QueryGroupingTest = SqlExecutionTest;

// Queries whose order is part of the result.
TEST_F(QueryGroupingTest, GroupsSortsAndLimits) {
  const TRowsCase cases[] = {
      {"SELECT Name, Salary FROM emp ORDER BY Salary DESC",
       "Dan,400 | Cid,300 | Bob,200 | Ann,100 | Eve,NULL"},
      {"SELECT Name, Dept FROM emp ORDER BY Dept, Name DESC",
       "Dan,NULL | Bob,10 | Ann,10 | Cid,20 | Eve,30"},
      {"SELECT Dept, COUNT(*), SUM(Salary), MIN(Salary), MAX(Bonus) FROM emp GROUP BY Dept",
       "NULL,1,400,400,NULL | 10,2,300,100,1.5 | 20,1,300,300,2.5 | 30,1,NULL,NULL,0.5"},
      {"SELECT Dept, AVG(Salary) FROM emp GROUP BY Dept HAVING AVG(Salary) > 200",
       "NULL,400 | 20,300"},
      {"SELECT Dept, COUNT(Bonus) AS Bonuses FROM emp GROUP BY Dept ORDER BY 2 DESC, 1",
       "10,1 | 20,1 | 30,1 | NULL,0"},
      {"SELECT Dept, RUNSUM(Salary) FROM emp WHERE Dept IS NOT NULL GROUP BY Dept",
       "10,300 | 20,600 | 30,600"},
      {"SELECT COUNT(*), COUNT(Bonus), SUM(Salary), AVG(Bonus), MIN(Salary) FROM emp",
       "5,3,1000,1.5,100"},
      {"SELECT COUNT(*) FROM emp WHERE Dept = 10", "2"},
      // Over no rows: one row, COUNT 0, the others NULL.
      {"SELECT COUNT(*), COUNT(Salary), SUM(Salary), MAX(Bonus) FROM emp WHERE ID > 99",
       "0,0,NULL,NULL"},
      {"SELECT Name FROM emp TOP 2", "Ann | Bob"},
      {"SELECT Name FROM emp ORDER BY Name DESC TOP 2", "Eve | Dan"},
      {"SELECT Dept, COUNT(*) FROM emp GROUP BY Dept TOP 2", "NULL,1 | 10,2"},
      {"SELECT DISTINCT Dept FROM emp TOP 3", "NULL | 10 | 20"},
      {"SELECT DISTINCT Dept FROM emp ORDER BY Dept DESC", "30 | 20 | 10 | NULL"},
      {"SELECT Name FROM emp WHERE ID < 3 UNION SELECT Title FROM dept ORDER BY 1",
       "Admin | Ann | Bob | Empty | Sales"},
      // A mixed chain applies left to right: the duplicates of the UNION ALL go too.
      {"SELECT Dept FROM emp WHERE Dept = 10 UNION ALL SELECT Dept FROM emp WHERE Dept = 10 "
       "UNION SELECT ID FROM dept WHERE ID = 40 ORDER BY 1",
       "10 | 40"},
  };
  for (const TRowsCase& c : cases) {
    EXPECT_EQ(Run(c.Sql), c.Expected) << c.Sql;
  }
}

// Whole numbers reach the result as they are stored, and sums in their wider accumulators: a
// negative small integer stays negative, a word above 32767 stays positive, and the sum of two
// large integers passes 32 bits. NULLs stay NULL on the way.
TEST_F(QueryGroupingTest, WholeNumbersKeepTheirSignsAndWidenForSums) {
  Create("whole", {Field("G", engine::kTypeInteger), Field("S", engine::kTypeSmallInt),
                   Field("W", engine::kTypeWord), Field("I", engine::kTypeInteger)});
  Fill("whole", {{Int(1), Int(-5), Int(65535), Int(INT32_MAX)},
                 {Int(1), Int(-32768), Int(1), Int(INT32_MAX)},
                 {Int(1), Null(), Null(), Null()},
                 {Int(2), Int(7), Int(0), Int(INT32_MIN)},
                 {Int(2), Null(), Int(40000), Int(-1)}});
  const TRowsCase cases[] = {
      {"SELECT G, SUM(S), SUM(W), SUM(I), MIN(S), MAX(W) FROM whole GROUP BY G",
       "1,-32773,65536,4294967294,-32768,65535 | 2,7,40000,-2147483649,7,40000"},
      {"SELECT SUM(S), SUM(W), SUM(I) FROM whole", "-32766,105536,2147483645"},
      {"SELECT S, W, I FROM whole ORDER BY I",
       "NULL,NULL,NULL | 7,0,-2147483648 | NULL,40000,-1 | -5,65535,2147483647 | "
       "-32768,1,2147483647"},
  };
  for (const TRowsCase& c : cases) {
    EXPECT_EQ(Run(c.Sql), c.Expected) << c.Sql;
  }
}

// ORDER BY sorts the rows of a result held in memory before they are written; a result table
// named by INTO is written first and sorted as a table. Both give the same order: NULLs first,
// descending and NOCASE keys, ties in the order the rows were read, TOP and the row limit.
TEST_F(QueryGroupingTest, RowsSortedBeforeWritingComeInTheTableSortsOrder) {
  Create("mixed", {Field("A", engine::kTypeInteger), Field("B", engine::kTypeSmallInt),
                   Field("S", engine::kTypeString, 8)});
  const char* const texts[] = {"b", "B", "a", "Ab", "aB", "c", ""};
  std::vector<std::vector<TCell>> rows;
  uint32_t seed = 7;
  for (int i = 0; i < 400; ++i) {
    seed = seed * 1103515245u + 12345u;
    const uint32_t bits = seed >> 8;
    rows.push_back({bits % 9 == 0 ? Null() : Int(static_cast<int>(bits % 5) - 2),
                    Int(static_cast<int>((bits >> 4) % 3)), Str(texts[(bits >> 8) % 7])});
  }
  Fill("mixed", rows);
  const char* const orders[] = {"A",        "A DESC",           "A, B DESC",    "S",
                                "S NOCASE", "S DESC, A NOCASE", "B DESC TOP 9", "S, A TOP 400"};
  int kept = 0;
  for (const char* order : orders) {
    const std::string sorted = Run(std::string("SELECT A, B, S FROM mixed ORDER BY ") + order);
    const std::string written = Run(std::string("SELECT A, B, S INTO sorted") +
                                    std::to_string(++kept) + " FROM mixed ORDER BY " + order);
    EXPECT_EQ(sorted, written) << order;
  }
  Prepare("SELECT A, S FROM mixed ORDER BY S DESC, A");
  statement_->SetMaxRowCount(3);
  EXPECT_EQ(Rows(*statement_->Execute()).size(), 3u);
}

// Text and float keys group as the rows are read too: rows with the same bytes share a group at
// once, and values that compare equal with other bytes (0 and -0) end in one group all the same.
TEST_F(QueryGroupingTest, TextAndFloatKeysGroupAsTheTableSortGroupsThem) {
  Create("keyed", {Field("S", engine::kTypeString, 8), Field("F", engine::kTypeFloat),
                   Field("V", engine::kTypeInteger)});
  Fill("keyed", {{Str("pear"), Real(0.0), Int(1)},
                 {Str("Pear"), Real(-0.0), Int(2)},
                 {Str("apple"), Real(1.5), Int(3)},
                 {Str("pear  "), Real(-0.0), Int(4)},
                 {Str(""), Real(1.5), Int(5)},
                 {Null(), Null(), Int(6)},
                 {Str("apple"), Real(0.0), Int(7)}});
  EXPECT_EQ(Run("SELECT S, COUNT(*), SUM(V), MIN(V), RUNSUM(V) FROM keyed GROUP BY S"),
            "NULL,2,11,5,11 | Pear,1,2,2,13 | apple,2,10,3,23 | pear,2,5,1,28");
  EXPECT_EQ(Run("SELECT F, COUNT(*), MAX(V) FROM keyed GROUP BY F HAVING COUNT(*) > 1"),
            "0,4,7 | 1.5,2,5");
}

// Grouping as the rows are read keeps only the groups; past the groups it holds in memory they go
// to the result table, and the grouping sort merges the parts of a group read on either side of
// that point: every count, sum, average and running sum is whole.
TEST_F(QueryGroupingTest, GroupsBeyondThoseHeldInMemoryMergeWithTheirLaterRows) {
  Create("many", {Field("G", engine::kTypeInteger), Field("V", engine::kTypeSmallInt)});
  // The first 1000 groups get a second row after more groups than memory holds were read.
  constexpr int kGroups = 17000;
  std::vector<std::vector<TCell>> rows;
  for (int i = 0; i < kGroups + 1000; ++i)
    rows.push_back({Int(i % kGroups), Int(i < kGroups ? 1 : 2)});
  Fill("many", rows);
  const std::string grouped =
      Run("SELECT G, COUNT(*), SUM(V), AVG(V), RUNSUM(V) FROM many GROUP BY G HAVING G < 2 OR "
          "G = 999 OR G = 1000 OR G = 16999");
  EXPECT_EQ(grouped,
            "0,2,3,1.5,3 | 1,2,3,1.5,6 | 999,2,3,1.5,3000 | 1000,1,1,1,3001 | "
            "16999,1,1,1,19000");
}

// Sums never wrap: the error names the column.
TEST_F(QueryGroupingTest, SumsThatOverflowRaiseNamingTheColumn) {
  Create("big", {Field("G", engine::kTypeInteger), Field("V", engine::kTypeLargeInt),
                 Field("F", engine::kTypeFloat)});
  Fill("big", {{Int(1), Int(INT64_MAX), Real(1e308)},
               {Int(1), Int(1), Real(1e308)},
               {Int(2), Int(1), Real(1)}});
  const TRowsCase cases[] = {
      {"SELECT SUM(V) AS Total FROM big", "error: Numeric overflow in column 'Total'"},
      {"SELECT G, SUM(V) AS Total FROM big GROUP BY G",
       "error: Numeric overflow in column 'Total'"},
      // The running sum overflows only when the second group adds the first group's total.
      {"SELECT G, RUNSUM(V) AS Running FROM big WHERE V = 1 OR G = 2 GROUP BY G", "1,1 | 2,2"},
      {"SELECT G, RUNSUM(V) AS Running FROM big WHERE V > 1 OR G = 2 GROUP BY G",
       "error: Numeric overflow in column 'Running'"},
      {"SELECT SUM(F) AS Floats FROM big", "error: Numeric overflow in column 'Floats'"},
      {"SELECT MAX(V), MIN(V), COUNT(V) FROM big", "9223372036854775807,1,3"},
  };
  for (const TRowsCase& c : cases) {
    EXPECT_EQ(Run(c.Sql), c.Expected) << c.Sql;
  }
}

}  // namespace
}  // namespace tuvaro::sql::testing
