#include "geom/slicing/crackends_p.h"

#include <QtTest>

#include <random>
#include <vector>

using geom::CrackEnds;
using geom::Vector2f;

namespace {

// The end the bridging has always taken: of the unused ends of the crack, scanned in ascending
// position, the first one strictly nearest.
int scanned(const std::vector<CrackEnds::End> &ends, const std::vector<bool> &used, quint32 crack,
            const Vector2f &p)
{
    int best = CrackEnds::none;
    double bestDistance = 0.0;
    for (int i = 0; i < int(ends.size()); ++i) {
        if (used[size_t(i)] || ends[size_t(i)].crack != crack)
            continue;
        const double d = CrackEnds::distance(ends[size_t(i)].point, p);
        if (best == CrackEnds::none || d < bestDistance) {
            best = i;
            bestDistance = d;
        }
    }
    return best;
}

} // namespace

class TestCrackEnds : public QObject
{
    Q_OBJECT

private slots:
    void nearestIsTheScannedEnd_data();
    void nearestIsTheScannedEnd();
    void positions();
};

void TestCrackEnds::nearestIsTheScannedEnd_data()
{
    QTest::addColumn<int>("count");
    QTest::addColumn<int>("cracks");
    QTest::addColumn<float>("xStep"); // 0: every end on one vertical line
    QTest::addColumn<float>("yStep");
    QTest::addColumn<int>("grid");    // coordinates are whole multiples of the steps below this
    QTest::addColumn<float>("reach"); // query points spread over this many times the ends' range

    QTest::newRow("ties on a coarse grid") << 400 << 3 << 1.0f << 1.0f << 6 << 1.0f;
    QTest::newRow("scattered, one crack") << 1000 << 1 << 0.013f << 0.007f << 5000 << 1.0f;
    QTest::newRow("scattered, many cracks") << 1000 << 40 << 0.013f << 0.007f << 5000 << 1.0f;
    QTest::newRow("one vertical line") << 300 << 2 << 0.0f << 0.1f << 50 << 1.0f;
    QTest::newRow("large coordinates, rounding in the differences")
        << 500 << 2 << 1024.0f << 0.25f << 40 << 1.0f;
    QTest::newRow("one end") << 1 << 1 << 1.0f << 1.0f << 3 << 1.0f;
    QTest::newRow("queries beyond the ends, above and right") << 500 << 2 << 0.013f << 0.007f << 5000 << 4.0f;
    QTest::newRow("queries beyond the ends, below and left") << 500 << 2 << 0.013f << 0.007f << 5000 << -3.0f;
}

// Query by query, with ends used as a walk uses them, the grid answers what a scan of all ends
// answers, ties on distance included.
void TestCrackEnds::nearestIsTheScannedEnd()
{
    QFETCH(int, count);
    QFETCH(int, cracks);
    QFETCH(float, xStep);
    QFETCH(float, yStep);
    QFETCH(int, grid);
    QFETCH(float, reach);
    std::mt19937 random(7);
    const auto coordinate = [&](float step) { return step * float(int(random() % unsigned(grid))); };
    std::vector<CrackEnds::End> ends;
    quint32 position = 0;
    for (int i = 0; i < count; ++i) {
        position += 1 + random() % 5;
        ends.push_back(
            {position, quint32(random() % unsigned(cracks)), Vector2f(coordinate(xStep), coordinate(yStep))});
    }
    CrackEnds level;
    QVERIFY(!level.isBuilt());
    level.build(ends);
    QVERIFY(level.isBuilt());
    QCOMPARE(level.count(), count);

    std::vector<bool> used(ends.size(), false);
    for (int query = 0; query < 3 * count; ++query) {
        const quint32 crack = quint32(random() % unsigned(cracks + 1)); // one crack without ends
        const Vector2f p(reach * coordinate(xStep) + (query % 3 ? 0.0f : 0.5f * xStep),
                         reach * coordinate(yStep));
        const int expected = scanned(ends, used, crack, p);
        const int found = level.nearest(crack, p);
        QCOMPARE(found, expected);
        if (found == CrackEnds::none)
            continue;
        QCOMPARE(level.position(found), ends[size_t(found)].position);
        QCOMPARE(level.crack(found), ends[size_t(found)].crack);
        QCOMPARE(level.point(found), ends[size_t(found)].point);
        level.markUsed(found);
        used[size_t(found)] = true;
        // Now and then an end is used from elsewhere, or one used again.
        const int other = int(random() % unsigned(count));
        if (query % 4 == 0) {
            level.markUsed(other);
            used[size_t(other)] = true;
        }
    }

    // Each end is found at its position and none between two; after a reset every end is offered
    // again, as after the build.
    for (size_t i = 0; i < ends.size(); ++i) {
        QCOMPARE(level.indexOf(ends[i].position), int(i));
        if (i + 1 < ends.size() && ends[i + 1].position > ends[i].position + 1)
            QCOMPARE(level.indexOf(ends[i].position + 1), CrackEnds::none);
    }
    level.resetUsed();
    std::fill(used.begin(), used.end(), false);
    for (int query = 0; query < count; ++query) {
        const quint32 crack = quint32(random() % unsigned(cracks));
        const Vector2f p(coordinate(xStep), coordinate(yStep));
        const int found = level.nearest(crack, p);
        QCOMPARE(found, scanned(ends, used, crack, p));
        if (found != CrackEnds::none) {
            level.markUsed(found);
            used[size_t(found)] = true;
        }
    }
}

void TestCrackEnds::positions()
{
    CrackEnds level;
    level.build({{3, 0, Vector2f(0, 0)}, {8, 1, Vector2f(1, 0)}, {20, 0, Vector2f(2, 0)}});
    QCOMPARE(level.indexOf(3), 0);
    QCOMPARE(level.indexOf(20), 2);
    QCOMPARE(level.indexOf(4), CrackEnds::none);
    QCOMPARE(level.indexOf(21), CrackEnds::none);
    QCOMPARE(level.nearest(0, Vector2f(1.5f, 0)), 2);
    level.markUsed(2);
    level.markUsed(2);
    QCOMPARE(level.nearest(0, Vector2f(1.5f, 0)), 0);
    level.markUsed(0);
    QCOMPARE(level.nearest(0, Vector2f(1.5f, 0)), CrackEnds::none);
    QCOMPARE(level.nearest(1, Vector2f(1.5f, 0)), 1);

    // Positions in two clusters far apart: most of the range holds no end.
    level.build({{3, 0, Vector2f(0, 0)},
                 {4, 0, Vector2f(1, 0)},
                 {5, 0, Vector2f(2, 0)},
                 {1000000, 0, Vector2f(3, 0)},
                 {1000002, 0, Vector2f(4, 0)}});
    const QList<quint32> present = {3, 4, 5, 1000000, 1000002};
    for (int i = 0; i < present.size(); ++i)
        QCOMPARE(level.indexOf(present.at(i)), i);
    for (const quint32 absent : {0u, 2u, 6u, 500000u, 999999u, 1000001u, 1000003u, 0xFFFFFFFFu})
        QCOMPARE(level.indexOf(absent), CrackEnds::none);

    level.clear();
    QVERIFY(!level.isBuilt());
    level.build({});
    QCOMPARE(level.nearest(0, Vector2f(0, 0)), CrackEnds::none);
}

QTEST_GUILESS_MAIN(TestCrackEnds)
#include "tst_crackends.moc"
