#include <gtest/gtest.h>

#include <cstdlib>

#include "app/app_settings.h"

using namespace quorix;

TEST(AppSettings, StartUpDefaults) {
    setenv("HOME", "/home/someone/", 1);
    AppSettings s;
    s.setDefaults();
    EXPECT_EQ(s.getDBType(), "access");
    EXPECT_EQ(s.getDSN(), "/home/someone/Book.mdb");
    EXPECT_EQ(s.getUser(), "");
    EXPECT_EQ(s.getPassword(), "");
    EXPECT_EQ(s.getRowset(), "ROWSET");
    EXPECT_EQ(s.getRow(), "ROW");
}

TEST(AppSettings, ConnectionStrings) {
    struct Case {
        const char *type, *dsn, *user, *password, *expected;
    };
    const Case cases[] = {
        {"access", "C:\\Book.mdb", "", "",
         "Provider=Microsoft.Jet.OLEDB.4.0;Data Source=C:\\Book.mdb"},
        {"ole3.51", "/d/a.mdb", "", "", "Provider=Microsoft.Jet.OLEDB.3.51;Data Source=/d/a.mdb"},
        {"sqlserver", "srv", "sa", "pw",
         "Provider=sqloledb;Data Source=srv;User ID=sa;Password=pw"},
        {"oracle", "x", "", "", "Provider=;Data Source=x"},
        {"other", "x", "", "", "Provider=;Data Source=x"},
        {"access", "a.mdb", "admin", "",
         "Provider=Microsoft.Jet.OLEDB.4.0;Data Source=a.mdb;User ID=admin"},
        {"access", "a.mdb", "",
         "p;w=", "Provider=Microsoft.Jet.OLEDB.4.0;Data Source=a.mdb;Password=p;w="},
        {"access", " a.mdb ", " ", "",
         "Provider=Microsoft.Jet.OLEDB.4.0;Data Source= a.mdb ;User ID= "},
    };
    for (const auto& c : cases) {
        AppSettings s;
        s.putDBType(c.type);
        s.putDSN(c.dsn);
        s.putUser(c.user);
        s.putPassword(c.password);
        EXPECT_EQ(buildConnectionString(s), c.expected);
    }
}

TEST(AppSettings, PasswordsNeverShow) {
    const std::pair<const char*, const char*> cases[] = {
        {"host=db1 port=5432 dbname=sales", "host=db1 port=5432 dbname=sales"},
        {"host=db1 password=secret dbname=sales", "host=db1 dbname=sales"},
        {"host=db1 password = 'se cr\\'et' dbname=sales", "host=db1 dbname=sales"},
        {"dbname=sales password=secret", "dbname=sales"},
        {"postgresql://taro:secret@db1/sales", "postgresql://taro@db1/sales"},
        {"postgresql://db1/sales?password=secret&sslmode=require",
         "postgresql://db1/sales?sslmode=require"},
        {"/home/taro/passwordbook.mdb", "/home/taro/passwordbook.mdb"},
    };
    for (const auto& [given, shown] : cases)
        EXPECT_EQ(quorix::dataSourceWithoutPassword(given), shown) << given;
}
