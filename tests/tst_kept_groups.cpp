/*
 * Plays short scripts of access units into a KeptGroups and compares what remains: the kept units,
 * those since the newest keyframe, the byte count and emptiness. A unit's timestamp is its index
 * in the script, so a list of timestamps names the survivors and leads back to their sizes. The
 * data rows pin two bounds, two groups and 32 MiB in total, and what follows when they are passed.
 */
#include "media/KeptGroups.h"

#include <QMap>
#include <QtTest>

namespace {

constexpr qsizetype mebibyte = 1024 * 1024;

// A script like "K1 P2": a keyframe unit of 1 MiB, then another unit of 2 MiB.
// Each unit carries its position as timestamp; units of one size share memory.
KeptGroups play(const QString &script)
{
    KeptGroups kept;
    QMap<qsizetype, QByteArray> payloads;
    quint32 position = 0;
    for (const QString &step : script.split(QLatin1Char(' '), Qt::SkipEmptyParts)) {
        const qsizetype size = step.mid(1).toLongLong() * mebibyte;
        if (!payloads.contains(size))
            payloads.insert(size, QByteArray(size, 'x'));
        // The position also advances for units that are not kept, so timestamps stay equal to
        // script indexes.
        kept.push(AccessUnit{ VideoCodec::h264, { payloads.value(size) }, position++ },
                  step.startsWith(QLatin1Char('K')));
    }
    return kept;
}

// Splits the script just as play() does, so both agree on the index; position must be below the
// number of steps.
qsizetype sizeAt(const QString &script, quint32 position)
{
    return script.split(QLatin1Char(' '), Qt::SkipEmptyParts).at(position).mid(1).toLongLong() * mebibyte;
}

} // namespace

class TestKeptGroups : public QObject {
    Q_OBJECT
private slots:
    void keepsTheNewestGroupsWithinBounds_data();
    void keepsTheNewestGroupsWithinBounds();
};

void TestKeptGroups::keepsTheNewestGroupsWithinBounds_data()
{
    QTest::addColumn<QString>("script");
    QTest::addColumn<QList<quint32>>("kept");
    QTest::addColumn<QList<quint32>>("sinceNewestKeyframe");

    // 41 units of 1 MiB in one group: index 32 would make 33 MiB, so the group goes and the rest
    // has no keyframe to follow.
    const QString withoutKeyframe = QStringLiteral("K1") + QStringLiteral(" P1").repeated(40);

    QTest::newRow("nothing before the first keyframe")
        << "P1 P1 K1 P1" << QList<quint32>{ 2, 3 } << QList<quint32>{ 2, 3 };
    QTest::newRow("two keyframe intervals") << "K1 P1 K1 P1" << QList<quint32>{ 0, 1, 2, 3 } << QList<quint32>{ 2, 3 };
    QTest::newRow("a third keyframe drops the oldest group")
        << "K1 P1 K1 P1 K1" << QList<quint32>{ 2, 3, 4 } << QList<quint32>{ 4 };
    QTest::newRow("exactly 32 MiB stays") << "K16 P16" << QList<quint32>{ 0, 1 } << QList<quint32>{ 0, 1 };
    // The third unit makes 30 MiB, which fits; the fourth would make 40, and dropping units 0 and
    // 1 leaves 20.
    QTest::newRow("past 32 MiB the oldest group goes")
        << "K10 P10 K10 P10" << QList<quint32>{ 2, 3 } << QList<quint32>{ 2, 3 };
    QTest::newRow("a huge keyframe is not kept, nor what follows")
        << "K1 K33 P1" << QList<quint32>{} << QList<quint32>{};
    // Unit 3 is over the bound alone, so unit 4 has lost its keyframe too; keeping resumes at unit
    // 5.
    QTest::newRow("a huge unit drops its own group")
        << "K1 P1 K1 P33 P1 K1" << QList<quint32>{ 5 } << QList<quint32>{ 5 };
    QTest::newRow("no keyframe for a long time") << withoutKeyframe << QList<quint32>{} << QList<quint32>{};
    QTest::newRow("the next keyframe starts over")
        << withoutKeyframe + " K1 P1" << QList<quint32>{ 41, 42 } << QList<quint32>{ 41, 42 };
}

void TestKeptGroups::keepsTheNewestGroupsWithinBounds()
{
    QFETCH(QString, script);
    QFETCH(QList<quint32>, kept);

    const KeptGroups groups = play(script);
    QList<quint32> positions;
    qsizetype bytes = 0;
    for (const AccessUnit &unit : groups.units()) {
        positions.append(unit.timestamp);
        bytes += sizeAt(script, unit.timestamp);
    }
    QCOMPARE(positions, kept);
    QList<quint32> current;
    for (const AccessUnit &unit : groups.sinceNewestKeyframe())
        current.append(unit.timestamp);
    QTEST(current, "sinceNewestKeyframe");
    QCOMPARE(groups.byteCount(), bytes);
    QCOMPARE(groups.isEmpty(), kept.isEmpty());
}

QTEST_GUILESS_MAIN(TestKeptGroups)
#include "tst_kept_groups.moc"
