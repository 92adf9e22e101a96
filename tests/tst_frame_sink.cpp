// The mailbox between the decoding thread and the GUI thread: newest picture
// wins, at most one delivery scheduled at a time, nothing lost at the end.

#include "model/FrameSink.h"

#include <QTest>
#include <QThread>
#include <atomic>

namespace {

// Puts pictures into a FrameSink and takes them out, first on one thread, then with a second
// thread producing. A picture's width serves as its serial number, so the taker can tell which one
// it got. The callback given to put() stands for scheduling a delivery; here it only counts.
PixelBuffer pictureOfWidth(int width)
{
    QImage image(width, 1, QImage::Format_ARGB32);
    image.fill(Qt::black);
    return PixelBuffer::fromImage(image);
}

} // namespace

class TestFrameSink : public QObject {
    Q_OBJECT
private slots:
    void newestPictureWins();
    void oneDeliveryAtATimeAcrossThreads();
};

void TestFrameSink::newestPictureWins()
{
    FrameSink sink;
    int scheduled = 0;
    sink.put(pictureOfWidth(4), [&] { ++scheduled; });
    sink.put(pictureOfWidth(8), [&] { ++scheduled; });
    // Width 4 schedules a delivery and width 8 replaces it without another. Once take() has
    // emptied the sink, width 6 schedules the second.
    QCOMPARE(scheduled, 1);
    const std::optional<PixelBuffer> taken = sink.take();
    QVERIFY(taken);
    QCOMPARE(taken->width(), 8);
    QVERIFY(!sink.take());
    sink.put(pictureOfWidth(6), [&] { ++scheduled; });
    QCOMPARE(scheduled, 2);
}

void TestFrameSink::oneDeliveryAtATimeAcrossThreads()
{
    FrameSink sink;
    std::atomic<int> pending = 0;
    std::atomic<int> mostPending = 0;
    constexpr int pictures = 20000;
    std::unique_ptr<QThread> decoder(QThread::create([&] {
        for (int i = 1; i <= pictures; ++i) {
            sink.put(pictureOfWidth(i), [&] {
                const int now = ++pending;
                int seen = mostPending;
                // A failed exchange reloads `seen`, so the loop ends once the stored maximum is at
                // least `now`.
                while (now > seen && !mostPending.compare_exchange_weak(seen, now)) { }
            });
        }
    }));
    decoder->start();
    int lastWidth = 0;
    auto takeOne = [&] {
        if (pending == 0)
            return;
        // Counted down before take(), which lets the other thread schedule again; afterwards would
        // let the count reach 2.
        --pending; // the queued delivery starts running
        if (const std::optional<PixelBuffer> picture = sink.take()) {
            // Pictures may be skipped, but none may come twice or out of order.
            QVERIFY(picture->width() > lastWidth);
            lastWidth = picture->width();
        }
    };
    while (!decoder->isFinished())
        takeOne();
    decoder->wait();
    // The last delivery may still be pending when the thread ends; without this, picture 20000
    // could be missed.
    takeOne();
    QCOMPARE(mostPending.load(), 1);
    QCOMPARE(lastWidth, pictures);
}

QTEST_GUILESS_MAIN(TestFrameSink)
#include "tst_frame_sink.moc"
