// Decisions of the retrying exchange, attempt by attempt, against a device
// that answers on the writing thread: the ping after a soft error, the
// firmware check after a timeout, and which devices are quarantined.

#include <gtest/gtest.h>

#include <deque>
#include <mutex>
#include <string>

#include "sim/TavroFrame.h"
#include "tests/support/LoopbackHardware.h"
#include "tests/support/ScriptedModel.h"

namespace devio::test {
namespace {

// GetEntityCount of feature 0x0003, at index 2 of the scripted device.
const Bytes kRequest{0x10, 0xFF, 0x02, 0x00, 0x00, 0x00, 0x00};
// GetProtocolVersion of the root: all an undiscovered device is asked.
const Bytes kRootRequest{0x10, 0xFF, 0x00, 0x1F, 0x00, 0x00, 0x00};

enum class Answer {
    Busy,     // 2.0 error reply "busy": soft
    Invalid,  // 2.0 error reply "invalid argument": hard
    Ignore,   // no reply at all
    Notify,   // a 1.0 notification instead of the reply
    Short,    // a six-byte report instead of the reply
};

// Answers the next writes, request or ping, in the order given; after them the model answers.
class AnswerScript {
public:
    explicit AnswerScript(ScriptedModel& model) {
        model.set_hook([this](const Bytes& request, sim::DeviceActions& actions) { return answer(request, actions); });
    }
    void add(std::vector<Answer> answers) {
        std::lock_guard<std::mutex> guard(lock_);
        answers_.insert(answers_.end(), answers.begin(), answers.end());
    }

private:
    bool answer(const Bytes& request, sim::DeviceActions& actions) {
        Answer next = Answer::Ignore;
        {
            std::lock_guard<std::mutex> guard(lock_);
            if (answers_.empty()) return false;
            next = answers_.front();
            answers_.pop_front();
        }
        switch (next) {
        case Answer::Busy: actions.reply(sim::TavroFrame::error20(request, sim::TavroFrame::kErrBusy)); break;
        case Answer::Invalid:
            actions.reply(sim::TavroFrame::error20(request, sim::TavroFrame::kErrInvalidArgument));
            break;
        case Answer::Ignore: break;
        case Answer::Notify: actions.reply({0x10, 0xFF, 0x41, 0x00, 0x00, 0x00, 0x00}); break;
        case Answer::Short: actions.reply(Bytes(request.begin(), request.begin() + 6)); break;
        }
        return true;
    }

    std::mutex lock_;
    std::deque<Answer> answers_;
};

// "request", "ping" or "other" for each report written from index first on.
std::vector<std::string> kinds(const std::vector<Bytes>& written, std::size_t first) {
    std::vector<std::string> out;
    for (std::size_t i = first; i < written.size(); ++i) {
        const Bytes& w = written[i];
        if (w[2] == 0x00 && (w[3] >> 4) == 1 && w[6] != 0) {
            out.push_back("ping");
        } else if (w[2] == kRequest[2] && (w[3] >> 4) == 0) {
            out.push_back("request");
        } else {
            out.push_back("other");
        }
    }
    return out;
}

// A scripted Tavro 2.0 device on the loopback, and the protocol device over it.
struct Rig {
    std::shared_ptr<ScriptedModel> model = std::make_shared<ScriptedModel>();
    AnswerScript script{*model};
    std::shared_ptr<LoopbackHardware> hw;
    std::shared_ptr<Device> device;

    explicit Rig(int busType) {
        hw = std::make_shared<LoopbackHardware>(model, busType);
        device = loopback_device(hw, loopback_timing());
    }
};

TEST(ExchangeRetryTest, PingsAndFirmwareChecksBetweenAttempts) {
    struct Case {
        const char* name;
        std::vector<Answer> answers;
        std::vector<std::string> writes;
        ErrorCode error;  // NoError: the exchange succeeds
        bool checkPasses;
        int checks;  // firmware checks run
    } cases[] = {
        {"busy: a ping before the next attempt", {Answer::Busy}, {"request", "ping", "request"}, NoError, true, 0},
        {"busy ping: pinged again before the request",
         {Answer::Busy, Answer::Busy},
         {"request", "ping", "ping", "request"},
         NoError,
         true,
         0},
        {"hard error on the ping ends the exchange",
         {Answer::Busy, Answer::Invalid},
         {"request", "ping"},
         static_cast<ErrorCode>(46),
         true,
         0},
        {"timeout: the firmware is checked after the ping",
         {Answer::Ignore},
         {"request", "ping", "request"},
         NoError,
         true,
         1},
        {"failed firmware check ends the exchange", {Answer::Ignore}, {"request", "ping"}, FwVersionChanged, false, 1},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        Rig s(kBusTypeHost);
        ASSERT_TRUE(s.device->load_feature_root(false));
        Bytes reply;
        ASSERT_TRUE(s.device->sendSynchronousCommand(kRequest, reply, 0, {}));  // settled: nothing owed
        ASSERT_FALSE(s.device->need_ping());
        int checks = 0;
        s.device->set_firmware_check([&] {
            ++checks;
            if (!c.checkPasses) set_thread_error(FwVersionChanged);
            return c.checkPasses;
        });

        const std::size_t before = s.hw->written().size();
        s.script.add(c.answers);
        const bool ok = s.device->sendSynchronousCommand(kRequest, reply, 0, {});
        EXPECT_EQ(ok, c.error == NoError);
        if (!ok) {
            EXPECT_EQ(thread_error().err, c.error);
        }
        EXPECT_EQ(kinds(s.hw->written(), before), c.writes);
        EXPECT_EQ(checks, c.checks);
    }
}

TEST(ExchangeRetryTest, ADeviceThatSendsAnythingIsNotQuarantined) {
    const struct {
        const char* name;
        Answer answer;
    } cases[] = {
        {"a 1.0 notification", Answer::Notify},
        {"a six-byte report", Answer::Short},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        Rig s(kBusTypeBleHid);
        const int attempts = s.device->timing().max_tries + 1;
        s.script.add(std::vector<Answer>(attempts, c.answer));
        Bytes reply;
        EXPECT_FALSE(s.device->sendSynchronousCommand(kRootRequest, reply, 0, {}));
        EXPECT_EQ(thread_error().err, NoResponse);
        EXPECT_FALSE(s.device->quarantined());
        EXPECT_EQ(s.hw->written().size(), static_cast<std::size_t>(attempts));
    }
}

TEST(ExchangeRetryTest, ReconnectionLiftsTheQuarantine) {
    Rig s(kBusTypeBleHid);
    const int silent = s.device->timing().silent_tries + 1;
    s.script.add(std::vector<Answer>(silent, Answer::Ignore));
    Bytes reply;
    EXPECT_FALSE(s.device->sendSynchronousCommand(kRootRequest, reply, 0, {}));
    ASSERT_TRUE(s.device->quarantined());
    EXPECT_EQ(s.hw->written().size(), static_cast<std::size_t>(silent));

    s.hw->reconnect();
    EXPECT_FALSE(s.device->quarantined());
    EXPECT_TRUE(s.device->sendSynchronousCommand(kRootRequest, reply, 0, {}));
    EXPECT_EQ(s.hw->written().size(), static_cast<std::size_t>(silent) + 1);
}

}  // namespace
}  // namespace devio::test
