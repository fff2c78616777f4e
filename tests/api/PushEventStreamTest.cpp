/*
 * Checks a queue that carries push events between threads and a reader that cuts a byte reply into
 * such events. The stream tests create the reading and the writing end together, in two cases move
 * the writing end into a producer thread, and then look at what reads return once events, the end
 * or a stop request arrive. The reader tests feed one reply in pieces of several sizes and expect
 * the same steps for each size. Events are built and compared by their `step` alone.
 */
#include <gtest/gtest.h>
#include <thread>

#include "api/PushEventStream.h"
#include "api/PushReplyReader.h"

namespace pellix {
namespace {

PushEvent eventOf(const QString& step) {
    PushEvent event;
    event.step = step;
    return event;
}

std::vector<QString> stepsOf(const std::vector<PushEvent>& events) {
    std::vector<QString> steps;
    for (const PushEvent& event : events) {
        steps.push_back(event.step);
    }
    return steps;
}

TEST(PushEventStream, DeliversEveryEventInOrderAcrossThreadsAndEndsOnce) {
    auto [stream, writer] = PushEventStream::create();
    std::thread producer([writer = std::move(writer)]() mutable {
        for (int i = 0; i < 1000; ++i) {
            writer.yield(eventOf(QString::number(i)));
        }
        writer.finish();
        writer.yield(eventOf("late")); // after the end: dropped
    });
    // Reading begins while the producer may still be writing, so readAll() has to wait for the end
    // and not stop at a queue that is empty for a moment. The join comes after it, so "late" has
    // been offered before the checks below.
    const std::vector<PushEvent> events = stream.readAll();
    producer.join();
    ASSERT_EQ(events.size(), 1000u);
    for (int i = 0; i < 1000; ++i) {
        EXPECT_EQ(events[i].step, QString::number(i));
    }
    EXPECT_TRUE(stream.hasEnded());
    // Read twice: the end is lasting, so a further read neither blocks nor brings up "late".
    EXPECT_FALSE(stream.next().has_value());
    EXPECT_FALSE(stream.next().has_value());
}

TEST(PushEventStream, AWriterThatGoesAwayEndsTheStream) {
    auto [stream, writer] = PushEventStream::create();
    {
        // The writer dies at the closing brace without finish(). Its destruction alone has to end
        // the stream, or readAll() would wait forever; the event written before stays readable.
        PushEventStream::Writer gone = std::move(writer);
        gone.yield(eventOf("done"));
    }
    EXPECT_EQ(stepsOf(stream.readAll()), (std::vector<QString>{"done"}));
    EXPECT_TRUE(PushEventStream().hasEnded());
    EXPECT_FALSE(PushEventStream().next().has_value());
}

TEST(PushEventStream, AStoppedReadReturnsAtOnceAndTheStreamGoesOn) {
    auto [stream, writer] = PushEventStream::create();
    std::stop_source stop;
    std::thread stopper([&stop] {
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
        stop.request_stop();
    });
    // The queue is empty and the writer still lives, so only the stop request frees this read. An
    // empty result can thus mean stopped or ended, and hasEnded() tells the two apart.
    EXPECT_FALSE(stream.next(stop.get_token()).has_value());
    stopper.join();
    EXPECT_FALSE(stream.hasEnded());

    writer.yield(eventOf("done"));
    writer.finish();
    EXPECT_EQ(stream.next()->step, "done");
    EXPECT_FALSE(stream.next().has_value());
}

TEST(PushEventStream, WaitingForTheEndDiscardsWhatWasNotRead) {
    auto [stream, writer] = PushEventStream::create();
    // finish() is not called; the stream ends when the thread's writer is destroyed. The pause
    // makes it likely that "b" arrives during the wait, so both queued and later events are
    // discarded.
    std::thread producer([writer = std::move(writer)]() mutable {
        writer.yield(eventOf("a"));
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
        writer.yield(eventOf("b"));
    });
    stream.waitUntilEnded();
    producer.join();
    EXPECT_TRUE(stream.hasEnded());
    EXPECT_FALSE(stream.next().has_value());
}

// Feeds `reply` in pieces of `pieceSize` bytes and returns the steps read, with finish()'s answer.
std::pair<std::vector<QString>, bool> readReply(const QByteArray& reply, qsizetype pieceSize) {
    std::vector<PushEvent> events;
    PushReplyReader reader([&events](PushEvent event) { events.push_back(std::move(event)); });
    // `pieceSize` must be positive or the loop would not advance. The last piece is cut to what is
    // left: 25 bytes in pieces of 7 give 7, 7, 7 and 4.
    for (qsizetype at = 0; at < reply.size(); at += pieceSize) {
        reader.feed(QByteArrayView(reply).sliced(at, std::min(pieceSize, reply.size() - at)));
    }
    // Must run before the steps are collected, because a last line without a break is delivered
    // only when the reply is known to be over.
    const bool complete = reader.finish();
    return {stepsOf(events), complete};
}

TEST(PushReplyReader, SplitsLinesAtEveryBreakWhereverThePiecesEnd) {
    struct Case {
        const char* name;
        QByteArray reply;
        std::vector<QString> steps;
        bool complete;
    };
    const std::vector<Case> cases = {
        {"line feeds", "{\"step\":\"a\"}\n{\"step\":\"b\"}\n", {"a", "b"}, true},
        {"carriage returns", "{\"step\":\"a\"}\r{\"step\":\"b\"}\r", {"a", "b"}, true},
        {"both", "{\"step\":\"a\"}\r\n{\"step\":\"b\"}\r\n", {"a", "b"}, true},
        {"empty lines between", "\r\n\n\r{\"step\":\"a\"}\n\n", {"a"}, true},
        {"not events", "\nplain text\n{}\n[]\n{\"step\":1}\n{\"step\":\"done\"}\n", {"done"}, true},
        {"a field of the wrong type",
         "{\"step\":\"done\",\"version\":1.5}\n{\"step\":\"x\",\"version\":2}\n",
         {"x"},
         true},
        {"invalid UTF-8", "{\"step\":\"\xff\"}\n{\"step\":\"ok\"}\n", {"ok"}, true},
        {"last line without a break", "{\"step\":\"a\"}\n{\"step\":\"done\"}", {"a", "done"}, true},
        {"stopped inside a line", "{\"step\":\"a\"}\n{\"step\":\"do", {"a"}, false},
        {"trailing blanks", "{\"step\":\"a\"}\n  ", {"a"}, true},
    };
    for (const Case& c : cases) {
        // Size 1 puts the two bytes of each \r\n into separate feeds; size() + 1 hands over the
        // whole reply at once.
        for (qsizetype pieceSize : {qsizetype(1), qsizetype(2), qsizetype(7), c.reply.size() + 1}) {
            SCOPED_TRACE(std::string(c.name) + ", pieces of " + std::to_string(pieceSize));
            const auto [steps, complete] = readReply(c.reply, pieceSize);
            EXPECT_EQ(steps, c.steps);
            EXPECT_EQ(complete, c.complete);
        }
    }
}

} // namespace
} // namespace pellix
