/*
 * Checks that a Reply hands its sink one answer: the first ok() or fail() made through any of its
 * copies, or the prepared failure once the last copy is gone. The tests let the replies go out of
 * scope before they count the answers, so an extra answer given on destruction would be seen.
 */
#include "core/seam/reply.hpp"

#include <atomic>
#include <mutex>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

namespace kelpo::core {
namespace {

// Collects what the sink receives. The lock is for answers from other threads; tests read list
// without it once those threads have been joined. The sink keeps a pointer to this object, so it
// has to outlive the replies.
struct Answers {
  std::mutex mutex;
  std::vector<Answer> list;
  Reply::Sink sink() {
    return [this](Answer a) {
      std::lock_guard lock(mutex);
      list.push_back(std::move(a));
    };
  }
};

TEST(Reply, AnswersExactlyOnce) {
  Answers answers;
  {
    Reply reply(answers.sink(), "unanswered");
    EXPECT_FALSE(reply.answered());
    EXPECT_TRUE(reply.ok(json::Json{{"a", 1}}));
    EXPECT_TRUE(reply.answered());
    // A late answer is refused through the return value and changes nothing, and a copy made after
    // the answer is refused as well.
    EXPECT_FALSE(reply.fail("late"));
    EXPECT_FALSE(reply.ok(2));
    const Reply copy = reply;
    EXPECT_FALSE(copy.fail("from a copy"));
  }
  ASSERT_EQ(answers.list.size(), 1u);
  EXPECT_EQ(answers.list[0], Answer(json::Json{{"a", 1}}));
}

TEST(Reply, FailureFirstWins) {
  Answers answers;
  {
    Reply reply(answers.sink(), "unanswered");
    EXPECT_TRUE(reply.fail("Kayıt bulunamadı’"));
    EXPECT_FALSE(reply.ok(nullptr));
  }
  ASSERT_EQ(answers.list.size(), 1u);
  EXPECT_EQ(answers.list[0], Answer(std::unexpected("Kayıt bulunamadı’")));
}

TEST(Reply, DroppedUnansweredAnswersWithItsFailure) {
  Answers answers;
  {
    Reply reply(answers.sink(), "Command x was not answered");
    Reply copy = reply;  // copies share the channel: only the last one going away answers
    { Reply third = copy; }
    EXPECT_TRUE(answers.list.empty());
  }
  ASSERT_EQ(answers.list.size(), 1u);
  EXPECT_EQ(answers.list[0], Answer(std::unexpected("Command x was not answered")));
}

TEST(Reply, DroppedOnAnotherThreadStillAnswers) {
  Answers answers;
  // The thread's closure owns the last copy and is destroyed on that thread, so the failure has
  // arrived when join() returns.
  std::thread([reply = Reply(answers.sink(), "gone")] { (void)reply; }).join();
  ASSERT_EQ(answers.list.size(), 1u);
  EXPECT_EQ(answers.list[0], Answer(std::unexpected("gone")));
}

TEST(Reply, RacingAnswersFromManyThreadsDeliverOne) {
  for (int round = 0; round < 50; ++round) {
    Answers answers;
    std::atomic<int> accepted = 0;
    {
      Reply reply(answers.sink(), "unanswered");
      // Declared after reply and so destroyed first: the threads are joined before the last copy
      // goes and before the counts are read.
      std::vector<std::jthread> threads;
      for (int i = 0; i < 8; ++i)
        threads.emplace_back([reply, i, &accepted] {
          // Odd threads succeed and even ones fail, so both kinds of answer race for the one
          // place.
          if (i % 2 ? reply.ok(i) : reply.fail(std::to_string(i))) ++accepted;
        });
    }
    EXPECT_EQ(accepted.load(), 1);
    EXPECT_EQ(answers.list.size(), 1u);
  }
}

TEST(Reply, SinkIsReleasedAfterTheAnswer) {
  auto token = std::make_shared<int>(7);
  std::weak_ptr<int> watch = token;
  Reply reply([token = std::move(token)](Answer) {}, "unanswered");
  EXPECT_FALSE(watch.expired());
  reply.ok(nullptr);
  EXPECT_TRUE(watch.expired());  // whatever the sink held is not kept for the reply's lifetime
}

}  // namespace
}  // namespace kelpo::core
