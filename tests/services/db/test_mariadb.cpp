#include <gtest/gtest.h>

#include <chrono>
#include <thread>

#include "services/db/catalog.h"
#include "services/db/connection.h"
#include "services/db/mariadb/mariadb_engine.h"
#include "support/test_support.h"

using namespace quorix;
using quorix::test::MariaDbServer;

namespace {

struct MariaDb : ::testing::Test {
    void SetUp() override {
        server.freshDatabase("quorix_test");
        connection.setConnectionString("Provider=MariaDB;Data Source=\"" +
                                       server.dataSource("quorix_test") + "\";User ID=root");
        connection.open();
        catalog.setActiveConnection(&connection);
    }
    void TearDown() override { connection.close(); }
    std::string sql(const std::string& statements) { return server.sql("quorix_test", statements); }
    std::string tableNames() {
        return sql(
            "SELECT coalesce(group_concat(TABLE_NAME ORDER BY BINARY TABLE_NAME), '') "
            "FROM information_schema.TABLES WHERE TABLE_SCHEMA = 'quorix_test' AND "
            "TABLE_TYPE = 'BASE TABLE'");
    }
    std::string stagingDatabases() {
        return sql(
            "SELECT count(*) FROM information_schema.SCHEMATA WHERE SCHEMA_NAME LIKE "
            "'quorix\\_staging\\_%'");
    }
    static TableDefinition table(const std::string& name) {
        return {name, {{"id", 3, 0, {}}, {"name", 202, 20, {}}}, {{name, true, true, {"id"}}}};
    }

    MariaDbServer& server = MariaDbServer::instance();
    Connection connection;
    Catalog catalog;
};

long long integer(const CatalogObjectPtr& o, const char* name) {
    return std::get<long long>(o->property(name));
}

}  // namespace

TEST_F(MariaDb, TablesAreCreatedAsDefinedAndReadBack) {
    TableDefinition book{"Book", {}, {}};
    book.columns = {{"id", 3, 0, {{"AutoIncrement", "true"}}},
                    {"title", 202, 40, {}},
                    {"memo", 203, 0, {}},
                    {"price", 131, 0, {}},
                    {"at", 135, 0, {{"TimeZone", "true"}}},
                    {"day", 133, 0, {}},
                    {"ok", 11, 0, {}}};
    book.indexes = {{"Book", true, true, {"id"}}, {"by_title", false, false, {"title"}}};
    connection.beginTrans();
    catalog.appendTable(book);
    catalog.appendTable({"book", {{"x", 202, 0, {}}}, {}});  // another table: names are exact
    EXPECT_EQ(tableNames(), "\n");  // nothing in the target before the commit
    connection.commitTrans();
    EXPECT_EQ(tableNames(), "Book,book\n");
    EXPECT_EQ(stagingDatabases(), "0\n");
    EXPECT_EQ(sql("SELECT group_concat(COLUMN_NAME, ':', COLUMN_TYPE ORDER BY ORDINAL_POSITION "
                  "SEPARATOR ' ') FROM information_schema.COLUMNS WHERE TABLE_SCHEMA = "
                  "'quorix_test' AND TABLE_NAME = 'Book'"),
              "id:int(11) title:varchar(40) memo:text price:decimal(65,30) at:timestamp(6) "
              "day:date ok:tinyint(1)\n");
    EXPECT_EQ(sql("SELECT ENGINE, TABLE_COLLATION FROM information_schema.TABLES WHERE "
                  "TABLE_NAME = 'Book'"),
              "InnoDB\tutf8mb4_nopad_bin\n");
    // Keys compare exactly as written: "A" and "A " are two keys, as on the other engines.
    connection.beginTrans();
    connection.run([](DatabaseSession& s) {
        auto in = s.inserter("book", {"x"});
        in->insert({CellValue(std::string("A"))});
        in->insert({CellValue(std::string("A "))});
        return 0;
    });
    connection.commitTrans();
    EXPECT_EQ(sql("SELECT count(DISTINCT x) FROM book"), "2\n");

    auto read = catalog.tables()->member("Book");
    ASSERT_TRUE(read);
    const std::pair<const char*, long long> codes[] = {
        {"id", 3},   {"title", 202}, {"memo", 203}, {"price", 131},
        {"at", 135}, {"day", 133},   {"ok", 11}};
    for (const auto& [name, code] : codes)
        EXPECT_EQ(integer(read->child("Columns")->member(name), "Type"), code) << name;
    EXPECT_EQ(std::get<bool>(read->child("Columns")->member("id")->property("AutoIncrement")),
              true);
    EXPECT_EQ(std::get<bool>(read->child("Indexes")->member("PRIMARY")->property("PrimaryKey")),
              true);
    EXPECT_TRUE(read->child("Indexes")->member("by_title"));
    EXPECT_EQ(read->child("Keys")->members().size(), 1u);

    ColumnDefinition money{"amount", 131, 0, {}};
    money.precision = 10;
    money.scale = 2;
    EXPECT_NE(Catalog::createTableStatements("MariaDB", {"m", {money}, {}})
                  .front()
                  .find("`amount` decimal(10,2)"),
              std::string::npos);
    // The statements shown are what the mariadb client runs too.
    server.freshDatabase("quorix_shown");
    std::string script;
    for (const auto& s : Catalog::createTableStatements("MariaDB", book)) script += s + ";\n";
    EXPECT_EQ(server.sql("quorix_shown", script), "");
    EXPECT_EQ(server.sql("quorix_shown", "SHOW CREATE TABLE Book"),
              server.sql("quorix_test", "SHOW CREATE TABLE Book"));
}

TEST_F(MariaDb, AFailureAtThe37thOf50TablesLeavesNothing) {
    // Refused by the program (an auto-number on text) ...
    connection.beginTrans();
    for (int i = 1; i <= 36; ++i) catalog.appendTable(table("T" + std::to_string(i)));
    EXPECT_THROW(catalog.appendTable({"T37", {{"a", 202, 0, {{"AutoIncrement", "true"}}}}, {}}),
                 ServiceError);
    connection.rollbackTrans();
    EXPECT_EQ(tableNames(), "\n");
    EXPECT_EQ(stagingDatabases(), "0\n");

    // ... and refused by the server in the one RENAME that moves all 50: another session made
    // the 37th meanwhile. The rename is atomic on this server: none of the others is there.
    connection.beginTrans();
    for (int i = 1; i <= 50; ++i) catalog.appendTable(table("T" + std::to_string(i)));
    sql("CREATE TABLE T37 (other int)");
    EXPECT_THROW(connection.commitTrans(), ServiceError);
    EXPECT_EQ(connection.errors().at(0).number(), ErrorNumber::kTableExists);
    EXPECT_EQ(tableNames(), "T37\n");
    EXPECT_EQ(sql("SELECT COLUMN_NAME FROM information_schema.COLUMNS WHERE TABLE_NAME = 'T37'"),
              "other\n");
    EXPECT_EQ(stagingDatabases(), "0\n");

    // A name the server would refuse is refused before anything is sent.
    EXPECT_THROW(
        Catalog::createTableStatements("MariaDB", {std::string(65, 'n'), {{"a", 3, 0, {}}}, {}}),
        ServiceError);
    EXPECT_NO_THROW(Catalog::createTableStatements(
        "MariaDB", {"表" + std::string(63, 'n'), {{"a", 3, 0, {}}}, {}}));  // 64 characters
}

TEST_F(MariaDb, RowsGoInOneTransactionAndARefusalNamesItsRow) {
    connection.beginTrans();
    catalog.appendTable(table("items"));
    connection.run([](DatabaseSession& s) {
        auto bulk = s.bulkInserter("items", {"id", "name"});
        for (long long i = 1; i <= 2500; ++i) {
            const std::vector<CellValue> row{i,
                                             std::string(i == 7 ? "it's \"quoted\" \\ 表" : "x")};
            bulk->insert(row.data(), row.size(), i);
        }
        bulk->finish();
        return 0;
    });
    connection.commitTrans();
    EXPECT_EQ(sql("SELECT count(*), max(id) FROM items"), "2500\t2500\n");
    EXPECT_EQ(sql("SELECT name FROM items WHERE id = 7"), "it's \"quoted\" \\\\ 表\n");

    // A taken key in the middle of a batch: the refusal names that row, nothing stays.
    connection.beginTrans();
    try {
        connection.run([](DatabaseSession& s) {
            auto bulk = s.bulkInserter("items", {"id", "name"});
            for (long long i = 3001; i <= 3010; ++i) {
                const std::vector<CellValue> row{i == 3005 ? 5 : i, std::monostate{}};
                bulk->insert(row.data(), row.size(), i);
            }
            bulk->finish();
            return 0;
        });
        FAIL() << "a taken key was accepted";
    } catch (const RowRefused& e) {
        EXPECT_EQ(e.tag(), 3005);
        EXPECT_EQ(e.number(), ErrorNumber::kDuplicateKey);
    }
    connection.rollbackTrans();
    // A value the column cannot hold is never cut to fit.
    connection.beginTrans();
    try {
        connection.run([](DatabaseSession& s) {
            auto bulk = s.bulkInserter("items", {"id", "name"});
            for (long long i = 4001; i <= 4003; ++i) {
                const std::vector<CellValue> row{i, std::string(i == 4002 ? 21 : 20, 'n')};
                bulk->insert(row.data(), row.size(), i);
            }
            bulk->finish();
            return 0;
        });
        FAIL() << "a value too long was accepted";
    } catch (const RowRefused& e) {
        EXPECT_EQ(e.tag(), 4002);
    }
    connection.rollbackTrans();
    EXPECT_EQ(sql("SELECT count(*) FROM items"), "2500\n");
}

// Row by row, LOAD DATA and multi-row INSERT (a server without local_infile): every value
// arrives byte for byte, and a value the server would round or cut stops the rows.
TEST_F(MariaDb, EveryPathTakesValuesExactlyOrRefusesThem) {
    sql("CREATE TABLE v (id int PRIMARY KEY, d decimal(10,2), t datetime, s text)");
    const std::string special = "a\nb\tc\rd\\e\\N";
    for (const char* path : {"single", "load data", "multi insert"}) {
        SCOPED_TRACE(path);
        const bool multi = std::string(path) == "multi insert";
        server.sql("", std::string("SET GLOBAL local_infile = ") + (multi ? "0" : "1"));
        connection.close();
        connection.open();
        auto load = [&](const std::vector<CellValue>& row) {
            connection.beginTrans();
            try {
                connection.run([&](DatabaseSession& s) {
                    auto in = std::string(path) == "single" ? s.inserter("v", {"id", "d", "t", "s"})
                                                             : s.bulkInserter("v", {"id", "d", "t", "s"});
                    in->insert(row.data(), row.size(), 1);
                    in->finish();
                    return 0;
                });
                connection.commitTrans();
                return std::string();
            } catch (const ServiceError& e) {
                connection.rollbackTrans();
                return e.description();
            }
        };
        EXPECT_EQ(load({1LL, std::string("1.25"), std::string("2026-12-07 09:30:00"), special}), "");
        EXPECT_EQ(sql("SELECT HEX(s) = HEX('a\\nb\\tc\\rd\\\\e\\\\N') FROM v"), "1\n");
        EXPECT_NE(load({2LL, std::string("1.234"), {}, {}}), "");

        EXPECT_EQ(sql("SELECT count(*) FROM v"), "1\n");
        sql("DELETE FROM v");
    }
    server.sql("", "SET GLOBAL local_infile = 1");
}

// The server ends the transaction (here: a deadlock with a larger one): the cause is said,
// and no row is blamed.
TEST_F(MariaDb, ATransactionTheServerEndedIsSaidAsSuch) {
    sql("CREATE TABLE d (id int PRIMARY KEY)");
    connection.beginTrans();
    connection.run([](DatabaseSession& s) {
        s.inserter("d", {"id"})->insert({CellValue(10LL)});
        return 0;
    });
    std::thread other([&] {
        std::string many = "INSERT INTO d VALUES (1000)";
        for (int i = 1001; i < 2000; ++i) many += ",(" + std::to_string(i) + ")";
        sql("START TRANSACTION; " + many + "; INSERT INTO d VALUES (20); INSERT INTO d VALUES (10); COMMIT");
    });
    std::this_thread::sleep_for(std::chrono::milliseconds(1500));
    std::string said;
    try {
        connection.run([](DatabaseSession& s) {
            auto bulk = s.bulkInserter("d", {"id"});
            bulk->insert({CellValue(20LL)});
            bulk->finish();
            return 0;
        });
    } catch (const RowRefused& e) {
        said = "a row was blamed: " + e.description();
    } catch (const ServiceError& e) {
        said = e.description();
    }
    other.join();
    EXPECT_NE(said.find("サーバーがトランザクション全体を取り消しました"), std::string::npos) << said;
    EXPECT_NE(said.find("1213"), std::string::npos) << said;
    connection.rollbackTrans();
    EXPECT_EQ(sql("SELECT count(*), min(id) FROM d"), "1002\t10\n");
}

TEST_F(MariaDb, CatalogViewsRoutinesAccountsAndDeletion) {
    sql("CREATE TABLE p (a int PRIMARY KEY, b varchar(10) UNIQUE) ENGINE=InnoDB;"
        "CREATE TABLE c (x int, z varchar(12) NOT NULL, CONSTRAINT fk FOREIGN KEY (x) "
        "REFERENCES p (a) ON DELETE CASCADE ON UPDATE SET NULL) ENGINE=InnoDB;"
        "CREATE VIEW v AS SELECT a FROM p;"
        "CREATE FUNCTION f(n int) RETURNS int RETURN n + 1;");
    auto tables = catalog.tables();
    ASSERT_EQ(tables->members().size(), 2u);
    auto fk = tables->member("c")->child("Keys")->member("fk");
    ASSERT_TRUE(fk);
    EXPECT_EQ(integer(fk, "Type"), 2);
    EXPECT_EQ(std::get<std::string>(fk->property("RelatedTable")), "p");
    EXPECT_EQ(integer(fk, "DeleteRule"), 1);
    EXPECT_EQ(integer(fk, "UpdateRule"), 2);
    EXPECT_EQ(
        std::get<bool>(tables->member("c")->child("Columns")->member("z")->property("Nullable")),
        false);
    EXPECT_EQ(tables->member("p")->child("Keys")->members().size(), 2u);
    EXPECT_TRUE(catalog.views()->member("v"));
    EXPECT_TRUE(catalog.procedures()->member("f"));
    EXPECT_TRUE(catalog.users()->member("root@localhost"));

    catalog.deleteTable("c");
    EXPECT_EQ(tableNames(), "p\n");
    EXPECT_THROW(catalog.deleteTable("c"), ServiceError);
}

TEST(MariaDbStaging, ALeftoverOfADeadSessionGoesAndALiveOneStays) {
    MariaDbServer& server = MariaDbServer::instance();
    server.freshDatabase("quorix_owner");
    // A live session with a staging database of its own, and one of a session long gone.
    Connection live;
    live.setConnectionString("Provider=MariaDB;Data Source=\"" + server.dataSource("quorix_owner") +
                             "\";User ID=root");
    live.open();
    live.beginTrans();
    Catalog liveCatalog;
    liveCatalog.setActiveConnection(&live);
    liveCatalog.appendTable({"kept", {{"a", 3, 0, {}}}, {}});
    // Left by a session of this node and user that is gone; made by another node; a user's
    // own database that only looks like one.
    auto leftover = [&](const std::string& name, const std::string& node) {
        server.sql("", "CREATE DATABASE " + name + "; CREATE TABLE " + name +
                           ".quorix_staging_mark (owner varchar(400), node varchar(2000), "
                           "connection_id bigint, created_at datetime(6)); INSERT INTO " + name +
                           ".quorix_staging_mark SELECT CURRENT_USER(), " + node +
                           ", 999999, UTC_TIMESTAMP(6)");
    };
    leftover("quorix_staging_999999", "CONCAT(@@hostname, ':', @@port, ':', @@datadir)");
    leftover("quorix_staging_elsewhere", "'node2:3306:/var/lib/mysql/'");
    server.sql("", "CREATE DATABASE quorix_staging_7; CREATE TABLE quorix_staging_7.t (a int); "
                   "INSERT INTO quorix_staging_7.t VALUES (1)");

    Connection other;
    other.setConnectionString("Provider=MariaDB;Data Source=\"" +
                              server.dataSource("quorix_owner") + "\";User ID=root");
    other.open();
    EXPECT_EQ(other.run([](DatabaseSession& s) { return s.openingNote(); }),
              "中断された作成の作業用データベース「quorix_staging_999999」を削除しました。");
    EXPECT_EQ(server
                  .sql("",
                       "SELECT group_concat(SCHEMA_NAME) FROM information_schema.SCHEMATA "
                       "WHERE SCHEMA_NAME LIKE 'quorix\\_staging\\_%'")
                  .find("999999"),
              std::string::npos);
    live.commitTrans();  // the live one was left alone: its table arrives
    EXPECT_EQ(server.sql("quorix_owner", "SHOW TABLES"), "kept\n");
    EXPECT_EQ(server.sql("", "SELECT group_concat(SCHEMA_NAME ORDER BY SCHEMA_NAME) FROM "
                             "information_schema.SCHEMATA WHERE SCHEMA_NAME LIKE 'quorix\\_staging\\_%'"),
              "quorix_staging_7,quorix_staging_elsewhere\n");
    EXPECT_EQ(server.sql("", "SELECT a FROM quorix_staging_7.t"), "1\n");
    server.sql("", "DROP DATABASE quorix_staging_7; DROP DATABASE quorix_staging_elsewhere");
}

TEST(MariaDbDataSource, FormsPasswordsAndBadSources) {
    MariaDbEngine engine;
    EXPECT_EQ(engine.shownDataSource("host=db1 port=3306 database=sales"),
              "host=db1 port=3306 database=sales");
    EXPECT_EQ(engine.shownDataSource("host=db1 password=secret database=sales"),
              "host=db1 database=sales");
    EXPECT_EQ(engine.shownDataSource("mariadb://u:secret@db1:3307/sales").find("secret"),
              std::string::npos);
    Connection c;
    for (const char* bad : {"nonsense", "host=x colour=red", "socket=/nonexistent database=x"}) {
        c.setConnectionString(std::string("Provider=MariaDB;Data Source=\"") + bad + "\"");
        EXPECT_THROW(c.open(), ServiceError) << bad;
    }
}
