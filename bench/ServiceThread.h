#pragma once

#include "support/FakeService.h"

#include <QThread>

#include <functional>
#include <memory>

namespace corvane::bench {

// The loopback fake service on a thread of its own, so that a benchmark's
// CPU time (the timing thread's) is the client's alone, as it is when the
// service runs on another machine. The handler runs on the service's thread.
class ServiceThread {
public:
    explicit ServiceThread(std::function<testing::FakeReply(const testing::RecordedRequest &)> handler)
    {
        m_thread.start();
        QMetaObject::invokeMethod(
            &m_anchor,
            [this, handler = std::move(handler)] {
                m_service = std::make_unique<testing::FakeService>();
                m_service->setHandler(handler);
                m_baseURL = m_service->baseURL();
            },
            Qt::BlockingQueuedConnection);
    }

    ~ServiceThread()
    {
        QMetaObject::invokeMethod(&m_anchor, [this] { m_service.reset(); }, Qt::BlockingQueuedConnection);
        m_thread.quit();
        m_thread.wait();
    }

    ServiceThread(const ServiceThread &) = delete;
    ServiceThread &operator=(const ServiceThread &) = delete;

    QUrl baseURL() const { return m_baseURL; }

private:
    // Declared before the anchor, so the anchor can be moved onto it.
    QThread m_thread;
    struct Anchor : QObject {
        explicit Anchor(QThread &thread) { moveToThread(&thread); }
    } m_anchor{m_thread};
    std::unique_ptr<testing::FakeService> m_service;
    QUrl m_baseURL;
};

} // namespace corvane::bench
