#include "platform/messages.h"
#include "tests/join_on_exit.h"

#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QObject>

#include <thread>
#include <vector>

namespace {

// One application object for the whole test program; it stays reachable until exit.
QCoreApplication* App()
{
    static int argc = 1;
    static char name[] = "platform_tests";
    static char* argv[] = {name, nullptr};
    if (QCoreApplication::instance() == nullptr)
        new QCoreApplication(argc, argv);
    return QCoreApplication::instance();
}

struct Received {
    unsigned message;
    uintptr_t wParam;
    intptr_t lParam;
    std::thread::id thread;
};

class Receiver : public QObject {
public:
    std::vector<Received> received;

protected:
    bool event(QEvent* e) override
    {
        const unsigned type = static_cast<unsigned>(e->type());
        if (type == UM_PROGRESS_POS || type == UM_SERIES_BLOCK || type == UM_AUDIO_PRIMED) {
            auto* m = static_cast<CMessageEvent*>(e);
            received.push_back({m->message(), m->wParam(), m->lParam(), std::this_thread::get_id()});
            m->setResult(static_cast<intptr_t>(m->wParam() + static_cast<uintptr_t>(m->lParam())));
            return true;
        }
        if (type == UM_VOLUME)
            return false; // refused
        return QObject::event(e);
    }
};

// Runs the calling thread's event loop until `done` holds or 30 s have passed (only a failure
// waits that long, however busy the machine).
template <typename Pred> bool ProcessUntil(Pred done)
{
    QElapsedTimer t;
    t.start();
    while (!done() && t.elapsed() < 30000)
        QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
    return done();
}

} // namespace

TEST(Messages, PostedFromAnotherThreadArriveInOrderOnTheReceiversThread)
{
    App();
    Receiver receiver;
    std::thread poster([&] {
        EXPECT_TRUE(PostMessageTo(&receiver, UM_PROGRESS_POS, 7, -3));
        EXPECT_TRUE(PostMessageTo(&receiver, UM_SERIES_BLOCK, UINTPTR_MAX, INTPTR_MIN));
        EXPECT_TRUE(PostMessageTo(&receiver, UM_AUDIO_PRIMED));
    });
    CJoinOnExit joinPoster(poster);
    poster.join();
    EXPECT_TRUE(receiver.received.empty()) << "posting must not deliver at once";
    ASSERT_TRUE(ProcessUntil([&] { return receiver.received.size() == 3; }));

    const Received expected[] = {{UM_PROGRESS_POS, 7, -3, {}},
                                 {UM_SERIES_BLOCK, UINTPTR_MAX, INTPTR_MIN, {}},
                                 {UM_AUDIO_PRIMED, 0, 0, {}}};
    for (size_t i = 0; i < 3; ++i) {
        EXPECT_EQ(receiver.received[i].message, expected[i].message) << i;
        EXPECT_EQ(receiver.received[i].wParam, expected[i].wParam) << i;
        EXPECT_EQ(receiver.received[i].lParam, expected[i].lParam) << i;
        EXPECT_EQ(receiver.received[i].thread, std::this_thread::get_id()) << i;
    }
}

TEST(Messages, SendDeliversAtOnceWithTheHandlersAnswer)
{
    App();
    Receiver receiver;
    intptr_t result = 99;
    EXPECT_TRUE(SendMessageTo(&receiver, UM_SERIES_BLOCK, 5, -7, &result));
    ASSERT_EQ(receiver.received.size(), 1u);
    EXPECT_EQ(receiver.received[0].wParam, 5u);
    EXPECT_EQ(receiver.received[0].lParam, -7);
    EXPECT_EQ(result, -2);
    EXPECT_FALSE(SendMessageTo(&receiver, UM_VOLUME, 1, 1, &result));
    EXPECT_EQ(result, 0);
    // A message nobody handles reaches QObject's own handler, which takes it without an answer.
    EXPECT_TRUE(SendMessageTo(&receiver, UM_MAP_LOADED, 1, 1, &result));
    EXPECT_EQ(result, 0);
    EXPECT_EQ(receiver.received.size(), 1u);
}

TEST(Messages, NoReceiverAndReceiverGoneBeforeDelivery)
{
    App();
    EXPECT_FALSE(PostMessageTo(nullptr, UM_PROGRESS_POS));
    EXPECT_FALSE(SendMessageTo(nullptr, UM_PROGRESS_POS));

    // A window that closes with messages still queued for it: they are dropped, not delivered to
    // freed memory.
    auto* receiver = new Receiver;
    ASSERT_TRUE(PostMessageTo(receiver, UM_PROGRESS_POS, 1, 1));
    delete receiver;
    QCoreApplication::processEvents();
}
