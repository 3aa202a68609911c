#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "sql/sql_execution_fixture.h"

namespace tuvaro::sql::testing {
namespace {

struct TRowsCase {
  const char* Sql;
  const char* Expected;
};

using QueryExecutionTest = SqlExecutionTest;

// Queries whose row order is not defined: rows compared sorted.
TEST_F(QueryExecutionTest, SelectsJoinsAndFilters) {
  const TRowsCase cases[] = {
      {"SELECT Name, Salary FROM emp WHERE Salary > 150", "Bob,200 | Cid,300 | Dan,400"},
      {"SELECT ID, Name FROM emp WHERE Dept = 10 OR Name = 'Eve'", "1,Ann | 2,Bob | 5,Eve"},
      {"SELECT Name FROM emp WHERE Dept IS NULL", "Dan"},
      {"SELECT Name, Salary * 2 AS Twice FROM emp WHERE ID <= 2", "Ann,200 | Bob,400"},
      {"SELECT Name, Notes FROM emp WHERE ID = 1", "Ann,alpha"},
      {"SELECT Name FROM emp WHERE FALSE", ""},
      // Inner joins: the comma form and JOIN ... ON.
      {"SELECT e.Name, d.Title FROM emp e, dept d WHERE e.Dept = d.ID",
       "Ann,Sales | Bob,Sales | Cid,Admin"},
      {"SELECT e.Name, d.Title FROM emp e JOIN dept d ON e.Dept = d.ID WHERE d.Title = 'Sales'",
       "Ann,Sales | Bob,Sales"},
      {"SELECT e.Name, p.Hours FROM emp e INNER JOIN proj p ON p.Emp = e.ID",
       "Ann,5 | Ann,7 | Cid,2"},
      // Outer joins: the unmatched rows show NULL in every column of the other table, the
      // auto-increment column included.
      {"SELECT e.Name, d.Title FROM emp e LEFT OUTER JOIN dept d ON e.Dept = d.ID",
       "Ann,Sales | Bob,Sales | Cid,Admin | Dan,NULL | Eve,NULL"},
      {"SELECT p.Emp, e.ID, e.Name FROM proj p LEFT JOIN emp e ON p.Emp = e.ID",
       "1,1,Ann | 1,1,Ann | 3,3,Cid | 9,NULL,NULL"},
      {"SELECT d.Title, e.Name FROM emp e RIGHT JOIN dept d ON e.Dept = d.ID",
       "Admin,Cid | Empty,NULL | Sales,Ann | Sales,Bob"},
      {"SELECT e.Name FROM emp e LEFT JOIN dept d ON e.Dept = d.ID WHERE d.ID IS NULL",
       "Dan | Eve"},
      // Three tables.
      {"SELECT e.Name, d.Title, p.Hours FROM emp e JOIN dept d ON e.Dept = d.ID "
       "JOIN proj p ON p.Emp = e.ID",
       "Ann,Sales,5 | Ann,Sales,7 | Cid,Admin,2"},
      {"SELECT e.Name, p.Hours, d.Title FROM emp e LEFT JOIN proj p ON p.Emp = e.ID "
       "LEFT JOIN dept d ON e.Dept = d.ID",
       "Ann,5,Sales | Ann,7,Sales | Bob,NULL,Sales | Cid,2,Admin | Dan,NULL,NULL | "
       "Eve,NULL,NULL"},
      // A cross join and a condition between tables that is no equality.
      {"SELECT d.ID, p.Emp FROM dept d, proj p WHERE p.Emp * 10 > d.ID AND d.ID = 20",
       "20,3 | 20,9"},
      // IN with a sub-select.
      {"SELECT Name FROM emp WHERE ID IN (SELECT Emp FROM proj)", "Ann | Cid"},
      {"SELECT Name FROM emp WHERE Dept IN (SELECT ID FROM dept WHERE Title <> 'Sales')", "Cid"},
      // DISTINCT and UNION.
      {"SELECT DISTINCT Dept FROM emp", "10 | 20 | 30 | NULL"},
      {"SELECT Dept FROM emp UNION SELECT ID FROM dept", "10 | 20 | 30 | 40 | NULL"},
      {"SELECT Dept FROM emp WHERE Dept = 10 UNION ALL SELECT ID FROM dept WHERE ID = 10",
       "10 | 10 | 10"},
  };
  for (const TRowsCase& c : cases) {
    EXPECT_EQ(Run(c.Sql, false), c.Expected) << c.Sql;
  }
}

// Queries whose order is part of the result.
TEST_F(QueryExecutionTest, GroupsSortsAndLimits) {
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

}  // namespace
}  // namespace tuvaro::sql::testing
