// Where the connection strings come from.
#include <cstdio>
#include <string>

#include <gtest/gtest.h>
#include <unistd.h>

#include "DbFixture.h"
#include "internal/Config.h"
#include "internal/Frame.h"

using qdal_test::ScopedEnv;

namespace {

TEST(ConfigFile, FindsKeysAsWritten)
{
    struct Case {
        char const* text;
        char const* key;
        bool found;
        char const* value;
    } const cases[] = {
        {"main = host=a dbname=b\n", "main", true, "host=a dbname=b"},
        {"main=host=a", "main", true, "host=a"},
        {"  main\t =  host=a  \r\n", "main", true, "host=a"},
        {"# main = host=x\nmain = host=y\n", "main", true, "host=y"},
        {"main = host=1\nmain = host=2\n", "main", true, "host=2"},
        {"mainly = host=a\n", "main", false, ""},
        {"panel = host=p\n", "main", false, ""},
        {"main host=a\n", "main", false, ""},
        {"main =\n", "main", true, ""},
        {"", "main", false, ""},
        {"panel = host=p\nmain = host=m", "panel", true, "host=p"},
        {"main = password='a=b' host=c\n", "main", true, "password='a=b' host=c"},
    };
    for (auto const& c : cases) {
        SCOPED_TRACE(c.text);
        std::string value;
        EXPECT_EQ(c.found, qdal::FindConfigValue(c.text, std::string(c.text).size(), c.key, value));
        if (c.found) {
            EXPECT_EQ(c.value, value);
        }
    }
}

class ConfigFileOnDisk : public ::testing::Test {
protected:
    void SetUp() override
    {
        char name[] = "/tmp/qdal-conf-XXXXXX";
        int fd = mkstemp(name);
        ASSERT_GE(fd, 0);
        close(fd);
        path = name;
    }
    void TearDown() override { std::remove(path.c_str()); }
    void Write(std::string const& text)
    {
        std::FILE* f = std::fopen(path.c_str(), "w");
        std::fputs(text.c_str(), f);
        std::fclose(f);
    }
    std::string path;
};

TEST_F(ConfigFileOnDisk, EnvironmentThenFileThenDefaults)
{
    Write("# test configuration\nmain = host=from-file-main\npanel = host=from-file-panel\n");
    ScopedEnv config("QUELLOR_DAL_CONFIG", path.c_str());
    {
        ScopedEnv m("QUELLOR_DAL_MAIN", "host=from-env");
        EXPECT_EQ("host=from-env", qdal::MainConnInfo());
        ScopedEnv p("QUELLOR_DAL_PANEL", nullptr);
        EXPECT_EQ("host=from-file-panel", qdal::PanelConnInfo());
    }
    {
        ScopedEnv m("QUELLOR_DAL_MAIN", nullptr);
        EXPECT_EQ("host=from-file-main", qdal::MainConnInfo());
        Write("panel = host=only-panel\n");
        EXPECT_EQ(qdal::kDefaultMainConnInfo, qdal::MainConnInfo());
    }
    {
        ScopedEnv m("QUELLOR_DAL_MAIN", nullptr);
        ScopedEnv p("QUELLOR_DAL_PANEL", nullptr);
        ScopedEnv missing("QUELLOR_DAL_CONFIG", "/nonexistent/dal.conf");
        EXPECT_EQ("host=localhost port=5432 dbname=quellor_db user=postgres", qdal::MainConnInfo());
        EXPECT_EQ("host=localhost port=5432 dbname=lcd_db user=postgres", qdal::PanelConnInfo());
    }
}

TEST_F(ConfigFileOnDisk, OperationsConnectWithTheFileString)
{
    std::string const real = qdal_test::MainConnInfo();
    Write("main = " + real + "\n");
    ScopedEnv config("QUELLOR_DAL_CONFIG", path.c_str());
    ScopedEnv m("QUELLOR_DAL_MAIN", nullptr);
    CDALSession s;
    EXPECT_TRUE(s.Open(qdal::MainConnInfo().c_str()));
}

} // namespace
