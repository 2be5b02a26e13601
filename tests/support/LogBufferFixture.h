/*
 * Builds a LogFile and a LogBuffer over a file in a fresh temporary folder, and lets tests insert
 * messages, drain every buffer to disk and read the messages back. make() must run first. Its
 * callbacks capture this and reach buffer_ through the fixture, so the fixture must outlive both
 * objects.
 */
#pragma once
// A LogBuffer writing to a real file in a fresh folder; its own lines go
// back into the same buffer, as the process's logging call does.

#include "tests/support/TempFolder.h"
#include "devio/log/LogBuffer.h"
#include "devio/log/LogFile.h"
#include "devio/platform/XLogPlatform.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cstring>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

namespace devio::test {

class LogBufferFixture : public ::testing::Test {
protected:
    void make(std::uint32_t entries, std::uint32_t text, bool withThread,
              std::chrono::milliseconds idleFlush = std::chrono::milliseconds(10000)) {
        path_ = folder_.str() + "/records.dblog";
        // The file's own messages go in as thread 1, level 0, and hook messages as thread 1 at
        // their own level. add() uses thread 7 by default, so each source can be told apart.
        file_ = std::make_unique<LogFile>(platform::XLogPlatformSpecific::openAppend(path_), path_,
                                          4242, "proc", [this](const char* function, const char* text) {
                                              buffer_->insert(0, 0, 1, 0, "xlog", function, text,
                                                              std::strlen(text));
                                          });
        LogBuffer::Hooks hooks;
        hooks.log = [this](unsigned level, const char* function, const char* text) {
            return buffer_->insert(0, 0, 1, level, "xlog", function, text, std::strlen(text));
        };
        hooks.freeTags = [this] { tagsFreed_ = true; };
        buffer_ = std::make_unique<LogBuffer>(file_.get(), std::move(hooks), entries, text,
                                              withThread, idleFlush);
    }
    bool add(const std::string& message, std::uint32_t thread = 7) {
        return buffer_->insert(0, 0, thread, 2, "T", "devio::T::f", message.c_str(), message.size());
    }
    void drainAll() {
        // Calls output_from_oldest_buffer() until it returns false, then flushes so the file holds
        // every line before messages() reads it.
        while (buffer_->output_from_oldest_buffer()) {
        }
        file_->flush("test");
    }
    // The message parts of the file's lines, in order.
    std::vector<std::string> messages() const {
        std::vector<std::string> result;
        std::istringstream lines(readFile(path_));
        for (std::string line; std::getline(lines, line);) {
            // Keeps what follows the first space after the last tab, which drops the function name
            // before it; a line with no such space is kept whole.
            const auto tab = line.rfind('\t');
            const auto space = line.find(' ', tab);
            result.push_back(space == std::string::npos ? line : line.substr(space + 1));
        }
        return result;
    }

    TempFolder folder_;
    std::string path_;
    std::unique_ptr<LogFile> file_;
    std::unique_ptr<LogBuffer> buffer_;
    bool tagsFreed_ = false;
};

}  // namespace devio::test
