#include <gtest/gtest.h>

#include <chrono>
#include <thread>

#include "services/db/catalog.h"
#include "services/db/connection.h"
#include "support/test_support.h"

using namespace quorix;
using quorix::test::PostgresServer;

namespace {

std::string connectionString(const std::string& database, const std::string& extra = {}) {
    return "Provider=PostgreSQL;Data Source=" + PostgresServer::instance().dataSource(database) +
           extra;
}

struct Postgres : ::testing::Test {
    void SetUp() override {
        server.freshDatabase("quorix_test");
        connection.setConnectionString(connectionString("quorix_test", ";User ID=postgres"));
        connection.open();
        catalog.setActiveConnection(&connection);
    }
    void TearDown() override { connection.close(); }
    std::string psql(const std::string& sql) { return server.psql("quorix_test", sql); }

    PostgresServer& server = PostgresServer::instance();
    Connection connection;
    Catalog catalog;
};

CatalogObjectPtr child(const CatalogObjectPtr& o, const std::string& role,
                       const std::string& name) {
    auto list = o->child(role);
    auto m = list ? list->member(name) : nullptr;
    EXPECT_TRUE(m) << role << "/" << name;
    return m;
}

long long integer(const CatalogObjectPtr& o, const char* name) {
    return std::get<long long>(o->property(name));
}

}  // namespace

TEST_F(Postgres, TablesAreCreatedAsDefinedAndReadBack) {
    TableDefinition parent{"Book", {}, {}};
    parent.columns = {{"id", 3, 0, {{"AutoIncrement", "true"}}},
                      {"title", 202, 40, {}},
                      {"memo", 203, 0, {}},
                      {"price", 131, 0, {}},
                      {"at", 135, 0, {{"TimeZone", "true"}}},
                      {"day", 133, 0, {}},
                      {"ok", 11, 0, {}}};
    parent.indexes = {{"Book", true, true, {"id"}}};
    TableDefinition lower{"book", {{"x", 202, 0, {}}}, {}};  // another table: names are quoted
    connection.beginTrans();
    catalog.appendTable(parent);
    catalog.appendTable(lower);
    connection.commitTrans();
    EXPECT_EQ(psql("SELECT string_agg(relname, ',' ORDER BY relname) FROM pg_class WHERE relkind = "
                   "'r' AND relnamespace = 'public'::regnamespace"),
              "Book,book\n");
    EXPECT_EQ(psql("SELECT string_agg(column_name || ':' || data_type || ':' || "
                   "coalesce(character_maximum_length::text, ''), ' ' ORDER BY ordinal_position) "
                   "FROM information_schema.columns WHERE table_name = 'Book'"),
              "id:integer: title:character varying:40 memo:text: price:numeric: at:timestamp with "
              "time zone: day:date: ok:boolean:\n");
    EXPECT_EQ(psql("SELECT is_identity FROM information_schema.columns WHERE table_name = 'Book' "
                   "AND column_name = 'id'"),
              "YES\n");

    // The catalog reports each column with the code it was created with.
    auto book = catalog.tables()->member("Book");
    ASSERT_TRUE(book);
    const std::pair<const char*, long long> codes[] = {
        {"id", 3},   {"title", 202}, {"memo", 203}, {"price", 131},
        {"at", 135}, {"day", 133},   {"ok", 11}};
    for (const auto& [name, code] : codes)
        EXPECT_EQ(integer(child(book, "Columns", name), "Type"), code) << name;
    EXPECT_EQ(integer(child(book, "Columns", "title"), "DefinedSize"), 40);
    EXPECT_EQ(std::get<bool>(child(book, "Columns", "id")->property("AutoIncrement")), true);
    EXPECT_EQ(std::get<bool>(child(book, "Columns", "at")->property("TimeZone")), true);
    auto key = child(book, "Indexes", "Book_pkey");
    EXPECT_EQ(std::get<bool>(key->property("PrimaryKey")), true);
}

TEST_F(Postgres, CatalogOfAServerDatabase) {
    psql(
        "CREATE SCHEMA other; SET search_path = public;"
        "CREATE TABLE p (a int, b text, PRIMARY KEY (a), UNIQUE (b));"
        "CREATE TABLE c (x int, y int, z varchar(12) NOT NULL DEFAULT 'q', "
        "CONSTRAINT fk FOREIGN KEY (x) REFERENCES p (a) ON DELETE CASCADE ON UPDATE SET NULL);"
        "CREATE INDEX c_z ON c (z DESC, y);"
        "CREATE VIEW v AS SELECT a FROM p;"
        "CREATE FUNCTION f(n int) RETURNS int LANGUAGE sql AS 'SELECT n + 1';"
        "CREATE ROLE readers NOLOGIN; CREATE ROLE taro LOGIN IN ROLE readers;");
    auto tables = catalog.tables();
    std::vector<std::string> names;
    for (const auto& t : tables->members()) names.push_back(t->name());
    EXPECT_EQ(names, (std::vector<std::string>{"c", "p"}));
    auto c = tables->member("c");
    auto z = child(c, "Columns", "z");
    EXPECT_EQ(integer(z, "Type"), 202);
    EXPECT_EQ(integer(z, "DefinedSize"), 12);
    EXPECT_EQ(std::get<bool>(z->property("Nullable")), false);
    auto index = child(c, "Indexes", "c_z");
    ASSERT_EQ(index->child("Columns")->members().size(), 2u);
    EXPECT_EQ(integer(index->child("Columns")->members()[0], "SortOrder"), 2);
    EXPECT_EQ(index->child("Columns")->members()[1]->name(), "y");
    auto fk = child(c, "Keys", "fk");
    EXPECT_EQ(integer(fk, "Type"), 2);
    EXPECT_EQ(std::get<std::string>(fk->property("RelatedTable")), "p");
    EXPECT_EQ(integer(fk, "DeleteRule"), 1);
    EXPECT_EQ(integer(fk, "UpdateRule"), 2);
    EXPECT_EQ(std::get<std::string>(fk->child("Columns")->members()[0]->property("RelatedColumn")),
              "a");
    auto p = tables->member("p");
    EXPECT_EQ(p->child("Keys")->members().size(), 2u);  // primary and unique
    auto view = catalog.views()->member("v");
    ASSERT_TRUE(view);
    EXPECT_NE(std::get<std::string>(view->child("Command")->property("CommandText")).find("FROM p"),
              std::string::npos);
    EXPECT_TRUE(catalog.procedures()->member("f(n integer)"));
    auto taro = catalog.users()->member("taro");
    ASSERT_TRUE(taro);
    EXPECT_TRUE(taro->child("Groups")->member("readers"));
    EXPECT_TRUE(catalog.groups()->member("readers")->child("Users")->member("taro"));

    // Deletion: a table others depend on is refused with the server's reason.
    EXPECT_THROW(catalog.deleteTable("p"), ServiceError);
    EXPECT_NE(connection.errors().at(0).description().find("depend"), std::string::npos)
        << connection.errors().at(0).description();
    catalog.deleteTable("c");
    EXPECT_EQ(psql("SELECT count(*) FROM pg_class WHERE relname = 'c'"), "0\n");
    psql("DROP VIEW v; DROP FUNCTION f; DROP ROLE taro; DROP ROLE readers");
}

TEST_F(Postgres, AFailedCreateLeavesNothingAndNamesAreChecked) {
    psql("CREATE TABLE \"T2\" (a int)");
    connection.beginTrans();
    catalog.appendTable({"T1", {{"a", 3, 0, {}}}, {}});
    EXPECT_THROW(catalog.appendTable({"T2", {{"a", 3, 0, {}}}, {}}), ServiceError);
    const ServiceError& e = connection.errors().at(0);
    EXPECT_EQ(e.number(), ErrorNumber::kTableExists);
    EXPECT_EQ(e.description(), "表「T2」は既に存在します。");
    connection.rollbackTrans();
    EXPECT_EQ(psql("SELECT count(*) FROM pg_class WHERE relname = 'T1'"), "0\n");
    // A name PostgreSQL would cut is refused before anything is sent.
    EXPECT_THROW(
        Catalog::createTableStatements("PostgreSQL", {std::string(64, 'n'), {{"a", 3, 0, {}}}, {}}),
        ServiceError);
}

TEST(PostgresDatabase, CreatedExistingReplacedAndRefused) {
    PostgresServer& server = PostgresServer::instance();
    server.psql("postgres", "DROP DATABASE IF EXISTS quorix_new");
    Catalog catalog;
    catalog.create(connectionString("quorix_new"));
    EXPECT_EQ(
        server.psql("postgres", "SELECT count(*) FROM pg_database WHERE datname = 'quorix_new'"),
        "1\n");
    try {
        catalog.create(connectionString("quorix_new"));
        FAIL() << "an existing database was created again";
    } catch (const ServiceError& e) {
        EXPECT_EQ(e.number(), ErrorNumber::kFileExists);
    }
    // In use: the server refuses to drop it.
    Connection busy;
    busy.setConnectionString(connectionString("quorix_new"));
    busy.open();
    EXPECT_THROW(catalog.dropDatabase(connectionString("quorix_new")), ServiceError);
    busy.close();
    catalog.dropDatabase(connectionString("quorix_new"));
    EXPECT_EQ(
        server.psql("postgres", "SELECT count(*) FROM pg_database WHERE datname = 'quorix_new'"),
        "0\n");
}

TEST(PostgresDatabase, BadDataSourcesSayWhy) {
    const std::pair<std::string, std::string> cases[] = {
        {"Provider=PostgreSQL;Data Source=host='unterminated", "接続文字列として正しくありません"},
        {"Provider=PostgreSQL;Data Source=nonsense", "接続文字列として正しくありません"},
        {"Provider=PostgreSQL;Data Source=host=/nonexistent port=5 dbname=x",
         "データベースに接続できません。"},
        {"Provider=PostgreSQL;Data Source=" + PostgresServer::instance().dataSource("no_such_db"),
         "データベースに接続できません。"},
    };
    for (const auto& [text, expected] : cases) {
        Connection c;
        c.setConnectionString(text);
        try {
            c.open();
            ADD_FAILURE() << text;
        } catch (const ServiceError& e) {
            EXPECT_NE(e.description().find(expected), std::string::npos)
                << text << " → " << e.description();
        }
    }
}

TEST(PostgresDataSource, PasswordsNeverShow) {
    const std::pair<const char*, const char*> cases[] = {
        {"host=db1 port=5432 dbname=sales", "host=db1 port=5432 dbname=sales"},
        {"postgresql://db1/sales", "postgresql://db1/sales"},
        {"host=db1 password=secret dbname=sales", "host=db1 dbname=sales"},
        {"host=db1 password = 'se cr\\'et' dbname=sales", "host=db1 dbname=sales"},
        {"host=db1\tpassword=secret\ndbname=sales", "host=db1 dbname=sales"},
        {"host=db1 password=sec\\ ret dbname=sales", "host=db1 dbname=sales"},
        {"host=db1 PASSWORD=secret", "host=db1 …"},  // libpq refuses it: cut to be safe
        {"postgresql://taro:secret@db1/sales", "user=taro dbname=sales host=db1"},
        {"postgresql://taro:secret@db1/sales?password=other&sslmode=require",
         "user=taro dbname=sales host=db1 sslmode=require"},
        {"host='a b' password=x", "host='a b'"},
        // Text libpq cannot read shows nothing from "password" on.
        {"host='unterminated password=secret", "host='unterminated …"},
        {"postgresql://taro:secret@db1/sales?x", "postgresql://db1/sales?x"},
    };
    for (const auto& [given, shown] : cases)
        EXPECT_EQ(shownDataSource("PostgreSQL", given), shown) << given;
    // A file path is never touched.
    EXPECT_EQ(shownDataSource("Microsoft.Jet.OLEDB.4.0", "/home/u/my password=1.db"),
              "/home/u/my password=1.db");
    // Nor is it in an error that repeats the data source.
    Connection c;
    c.setConnectionString("Provider=PostgreSQL;Data Source=host='x password=secret");
    try {
        c.open();
        ADD_FAILURE() << "opened";
    } catch (const ServiceError& e) {
        EXPECT_EQ(e.description().find("secret"), std::string::npos) << e.description();
    }
}

TEST_F(Postgres, DeletionDropsExactlyTheTableShown) {
    psql(
        "CREATE SCHEMA s; CREATE TABLE s.t (a int); CREATE TABLE public.\"s.t\" (b int);"
        "CREATE TABLE \"Book\" (a int); CREATE TABLE book (a int);"
        "ALTER DATABASE quorix_test SET search_path = public, s");
    Connection fresh;  // the search path applies to new sessions
    fresh.setConnectionString(connectionString("quorix_test"));
    fresh.open();
    Catalog c;
    c.setActiveConnection(&fresh);
    std::vector<std::string> names;
    const auto tables = c.tables();
    for (const auto& t : tables->members()) names.push_back(t->name());
    EXPECT_EQ(names, (std::vector<std::string>{"Book", "book", "\"s.t\"", "s.t"}));
    const auto count = [&](const char* where) {
        return psql(std::string("SELECT count(*) FROM pg_class c JOIN pg_namespace n ON n.oid = "
                                "c.relnamespace WHERE ") +
                    where);
    };
    c.deleteTable("s.t");
    EXPECT_EQ(count("n.nspname = 's' AND relname = 't'"), "0\n");
    EXPECT_EQ(count("n.nspname = 'public' AND relname = 's.t'"), "1\n");
    c.deleteTable("\"s.t\"");
    EXPECT_EQ(count("n.nspname = 'public' AND relname = 's.t'"), "0\n");
    c.deleteTable("Book");
    EXPECT_EQ(count("relname IN ('Book', 'book')"), "1\n");
    EXPECT_EQ(count("relname = 'book'"), "1\n");
    EXPECT_THROW(c.deleteTable("s.t"), ServiceError);  // gone: a second Delete drops nothing
}

TEST_F(Postgres, ACreateThatWaitsForALockSaysSo) {
    Connection holder;
    holder.setConnectionString(connectionString("quorix_test"));
    holder.open();
    holder.beginTrans();
    Catalog held;
    held.setActiveConnection(&holder);
    held.appendTable({"T", {{"a", 3, 0, {}}}, {}});  // not committed yet
    // A short wait given in the data source is kept.
    Connection waiter;
    waiter.setConnectionString(connectionString("quorix_test") + " options='-c lock_timeout=300'");
    waiter.open();
    Catalog waiting;
    waiting.setActiveConnection(&waiter);
    try {
        waiting.appendTable({"T", {{"a", 3, 0, {}}}, {}});
        ADD_FAILURE() << "created while another session holds the name";
    } catch (const ServiceError& e) {
        EXPECT_EQ(e.number(), ErrorNumber::kLockTimeout);
        EXPECT_NE(e.description().find("他の接続が使用中のため"), std::string::npos)
            << e.description();
    }
    // The loser of two creates of one name is told the table exists.
    Connection loser;
    loser.setConnectionString(connectionString("quorix_test"));
    loser.open();
    Catalog losing;
    losing.setActiveConnection(&loser);
    std::string said;
    std::thread second([&] {
        try {
            losing.appendTable({"T", {{"a", 3, 0, {}}}, {}});
        } catch (const ServiceError& e) {
            said = e.description();
        }
    });
    for (int i = 0; i < 100 && psql("SELECT count(*) FROM pg_locks WHERE NOT granted") == "0\n";
         ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    holder.commitTrans();
    second.join();
    EXPECT_EQ(said, "表「T」は既に存在します。");
}

TEST_F(Postgres, LongNamesGetAKeyNameTheServerTakes) {
    // 20 half-width katakana: 60 bytes, a legal name whose "_pkey" would not fit.
    std::string name;
    for (int i = 0; i < 20; ++i) name += "ｱ";
    TableDefinition t{name, {{"a", 3, 0, {}}}, {{name, true, true, {"a"}}}};
    TableDefinition u = t;
    u.name = name.substr(0, 57) + "ｲ";  // the same first 19 characters
    u.indexes[0].name = u.name;
    catalog.appendTable(t);
    catalog.appendTable(u);
    EXPECT_EQ(
        psql("SELECT count(*), count(DISTINCT conname), max(octet_length(conname)) <= 63 "
             "FROM pg_constraint WHERE contype = 'p' AND connamespace = 'public'::regnamespace"),
        "2|2|t\n");
}

TEST_F(Postgres, AConnectionLostAtCommitIsNeverCalledARollback) {
    server.endSessionsAtCommit("quorix_test");
    connection.beginTrans();
    catalog.appendTable({"T1", {{"a", 3, 0, {}}}, {}});
    try {
        connection.commitTrans();
        ADD_FAILURE() << "committed";
    } catch (const ServiceError& e) {
        EXPECT_EQ(e.number(), ErrorNumber::kInDoubt);
        EXPECT_NE(e.description().find("確定されたかどうかは分かりません"), std::string::npos)
            << e.description();
    }
}
