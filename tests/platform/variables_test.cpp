// Runtime variables: typed values from the project's variable list, conversions, unknown names.
#include <gtest/gtest.h>

#include "support/failures.h"

#include <filesystem>
#include <fstream>
#include <functional>
#include <optional>

#include "common/failure.h"
#include "embedded/variable_store.h"
#include "support/fixtures.h"

namespace fs = std::filesystem;

namespace tavoline::platform {
namespace {

using test::failureOf;

class Variables : public test::RuntimeTest {
protected:
    void SetUp() override {
        RuntimeTest::SetUp();
        const std::string path = root + "/variables.toml";
        std::ofstream(path) << "[variables]\n"
                               "\"Ch-1.intern<.passwort>\" = { type = \"int16\", value = 3 }\n"
                               "\"parameter<.aufloesung>\" = { type = \"int32\", value = 1024 }\n"
                               "\"parameter<.maschinenbez_1>\" = { type = \"string\", value = \"Press 1\" }\n"
                               "\"Ch-1.param_client<.arabisch>\" = { type = \"bool\", value = false }\n"
                               "\"liste\" = { type = \"int16\", values = [1, 2, 3] }\n";
        store.load(path);
    }
    VariableStore store;
};

TEST_F(Variables, TypedValuesFromTheList) {
    EXPECT_EQ(store.read("Ch-1.intern<.passwort>").type(), ValueType::Int16);
    EXPECT_EQ(store.read("Ch-1.intern<.passwort>").toInteger().value(), 3);
    EXPECT_EQ(store.read("parameter<.aufloesung>").toLong().value(), 1024);
    EXPECT_EQ(store.read("parameter<.maschinenbez_1>").toString(), "Press 1");
    EXPECT_FALSE(store.read("Ch-1.param_client<.arabisch>").toBool());
    const Value liste = store.read("liste");
    ASSERT_TRUE(liste.isArray());
    EXPECT_EQ(liste.size(), 3u);
    EXPECT_EQ(liste.at(0).toInteger().value(), 1);  // indexed from 0
    EXPECT_EQ(failureOf([&] { (void)liste.at(3); }), 9);
}

TEST_F(Variables, WritesKeepTheVariablesType) {
    struct Case {
        const char* name;
        Value written;
        std::optional<int> failure;
        std::string readBack;
    };
    const std::vector<Case> cases = {
        {"Ch-1.intern<.passwort>", 2.5, std::nullopt, "2"},    // rounded half to even
        {"Ch-1.intern<.passwort>", "5", std::nullopt, "5"},
        {"Ch-1.intern<.passwort>", std::int32_t{40000}, 6, "5"},  // does not fit: the old value stays
        {"Ch-1.intern<.passwort>", "fünf", 13, "5"},
        {"Ch-1.param_client<.arabisch>", std::int16_t{1}, std::nullopt, "True"},
        {"parameter<.maschinenbez_1>", std::int16_t{7}, std::nullopt, "7"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(failureOf([&] { store.write(c.name, c.written); }), c.failure);
        EXPECT_EQ(store.read(c.name).toString(), c.readBack);
    }
}

TEST_F(Variables, UnknownNamesFailClearly) {
    for (const std::string name : {"Ch-1.intern<.fehlt>", "", "ch-1.intern<.passwort>"}) {
        SCOPED_TRACE(name);
        for (int write = 0; write < 2; ++write) {
            try {
                if (write)
                    store.write(name, std::int16_t{1});
                else
                    (void)store.read(name);
                ADD_FAILURE() << "no failure";
            } catch (const Failure& f) {
                EXPECT_NE(f.description().find("'" + name + "'"), std::string::npos) << f.description();
            }
        }
    }
}

TEST_F(Variables, ChannelCh1GoesToThePlc) {
    EXPECT_EQ(VariableStore::plcMember("Ch1.T_tvl<.tvl_kopf>"), "tvl_kopf");
    EXPECT_EQ(VariableStore::plcMember("Ch-1.intern<.passwort>"), "");
    VariableStore alone;
    EXPECT_NE(failureOf([&] { (void)alone.read("Ch1.T_tvl<.tvl_kopf>"); }), std::nullopt);  // no channel
}

TEST_F(Variables, ABrokenListFailsWithItsPath) {
    const std::string path = root + "/kaputt.toml";
    std::ofstream(path) << "[variables\n";
    try {
        store.load(path);
        ADD_FAILURE() << "loaded";
    } catch (const Failure& f) {
        EXPECT_NE(f.description().find(path), std::string::npos);
    }
}

}  // namespace
}  // namespace tavoline::platform
