/*
 * Tests DbusConnection against a private bus daemon: a method call on the bus driver, a typed
 * property read, a failing call's error text, and signal matches that are delivered only while
 * process() runs. SetUp skips each test when no dbus-daemon is available. It then opens the
 * fixture connection using the private bus's address. serve_until does the bus thread's job: it
 * polls the connection's descriptor for the events the connection asks for, then lets process()
 * dispatch what arrived. A second connection on the same bus makes the bus emit the ownership
 * signals the match test waits for.
 */
#include "devio/platform/linux/DbusConnection.h"

#include <gtest/gtest.h>
#include <poll.h>

#include "tests/support/Eventually.h"
#include "tests/support/PrivateDbus.h"

namespace devio {
namespace {

// Serves a connection as the bus thread does, until the condition holds.
bool serve_until(DbusConnection& connection, const std::function<bool()>& done) {
    // Each pass waits at most 1 ms in poll, so process() and done() run again even when nothing
    // arrives. The poll result is ignored because process() is called either way.
    return test::eventually([&] {
        pollfd fd{connection.fd(), connection.events(), 0};
        ::poll(&fd, 1, 1);
        connection.process();
        return done();
    });
}

class DbusConnectionTest : public ::testing::Test {
protected:
    void SetUp() override {
        if (!bus.available()) GTEST_SKIP() << "dbus-daemon is not installed";
        std::string error;
        connection = DbusConnection::openAddress(bus.address(), error);
        ASSERT_NE(connection, nullptr) << error;
    }
    test::PrivateDbus bus;
    std::unique_ptr<DbusConnection> connection;
};

TEST_F(DbusConnectionTest, CallsAMethodAndReadsAProperty) {
    auto reply = connection->call("org.freedesktop.DBus", "/org/freedesktop/DBus", "org.freedesktop.DBus", "GetId");
    ASSERT_TRUE(reply.ok()) << reply.error;
    const char* id = nullptr;
    // GetId replies with one string. Reading it as 's' checks the reply's signature as well as
    // fetching the id, which is expected to be 32 characters.
    ASSERT_GE(sd_bus_message_read_basic(reply.message.get(), 's', &id), 0);
    EXPECT_EQ(std::string(id).size(), 32u);

    const auto features = connection->getStringProperty("org.freedesktop.DBus", "/org/freedesktop/DBus",
                                                        "org.freedesktop.DBus", "Features");
    EXPECT_FALSE(features.has_value());  // an array, not a string: refused, not misread
}

TEST_F(DbusConnectionTest, AFailedCallCarriesTheBusError) {
    auto reply = connection->call("org.freedesktop.DBus", "/org/freedesktop/DBus", "org.freedesktop.DBus", "NoSuch");
    EXPECT_FALSE(reply.ok());
    EXPECT_NE(reply.error.find("org.freedesktop.DBus.Error.UnknownMethod"), std::string::npos) << reply.error;
}

TEST_F(DbusConnectionTest, DeliversMatchedSignalsWhileProcessingAndStopsAfterRemoval) {
    std::vector<std::string> owned;
    // The match gives an empty path. The handler keeps only names under the test's own prefix,
    // because the bus also announces the unique name of any connection that joins, such as the one
    // opened below.
    const auto match = connection->addSignalMatch("org.freedesktop.DBus", "", "org.freedesktop.DBus",
                                                  "NameOwnerChanged", [&](sd_bus_message* m) {
                                                      const char *name = nullptr, *was = nullptr, *now = nullptr;
                                                      if (sd_bus_message_read(m, "sss", &name, &was, &now) >= 0 &&
                                                          std::string(name).rfind("com.brisvale.", 0) == 0) {
                                                          owned.push_back(name);
                                                      }
                                                  });
    // A zero id means the match was not added. removeSignalMatch later takes this same id.
    ASSERT_NE(match, 0u);
    std::string error;
    auto other = DbusConnection::openAddress(bus.address(), error);
    ASSERT_NE(other, nullptr) << error;
    ASSERT_GE(sd_bus_request_name(other->raw(), "com.brisvale.First", 0), 0);
    // The handler runs only inside process(), so the test has to keep driving the connection until
    // the first name arrives.
    ASSERT_TRUE(serve_until(*connection, [&] { return !owned.empty(); }));
    EXPECT_EQ(owned.front(), "com.brisvale.First");

    connection->removeSignalMatch(match);
    ASSERT_GE(sd_bus_request_name(other->raw(), "com.brisvale.Second", 0), 0);
    // A round trip after the request: the signal went out before the reply.
    connection->call("org.freedesktop.DBus", "/org/freedesktop/DBus", "org.freedesktop.DBus", "GetId");
    // This dispatches anything the call left queued, including the second NameOwnerChanged. The
    // match is gone, so owned must still hold exactly one entry.
    connection->process();
    EXPECT_EQ(owned.size(), 1u);
}

TEST(DbusConnectionOpen, AnAddressWithNoBusGivesNoConnectionAndAReason) {
    test::TempFolder folder;
    std::string error;
    // The path lies inside a fresh empty folder, so no socket can be there. openAddress must
    // return null and put the reason in error.
    auto connection = DbusConnection::openAddress("unix:path=" + (folder.path() / "none").string(), error);
    EXPECT_EQ(connection, nullptr);
    EXPECT_FALSE(error.empty());
}

}  // namespace
}  // namespace devio
