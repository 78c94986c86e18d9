#include "geom/slicing/heightindex_p.h"

#include <QtTest>

#include <random>
#include <vector>

using geom::HeightIndex;

namespace {

struct Span
{
    float low;
    float high;
};

// The items near() shows for the height z that span it, in the order shown.
std::vector<quint32> spanning(const HeightIndex &index, const std::vector<Span> &spans, float z)
{
    std::vector<quint32> found;
    index.near(z, [&](quint32 k) {
        if (spans[k].low <= z && z <= spans[k].high)
            found.push_back(k);
    });
    return found;
}

} // namespace

class TestHeightIndex : public QObject
{
    Q_OBJECT

private slots:
    void findsEverySpanningItemInOrder_data();
    void findsEverySpanningItemInOrder();
};

void TestHeightIndex::findsEverySpanningItemInOrder_data()
{
    QTest::addColumn<int>("count");
    QTest::newRow("few") << 1000;
    QTest::newRow("many") << 200000;
}

void TestHeightIndex::findsEverySpanningItemInOrder()
{
    QFETCH(int, count);
    // Short spans over a tall range, a few tall ones, and some of no height at all: the fills'
    // facets of a damaged model, its uncertain holes and its level facets.
    std::mt19937 random(7);
    std::uniform_real_distribution<float> at(-50.0f, 150.0f), shortReach(0.0f, 0.4f), tallReach(0.0f, 80.0f);
    std::vector<Span> spans(static_cast<size_t>(count));
    for (Span &span : spans) {
        span.low = at(random);
        const int kind = int(random() % 100);
        span.high = span.low + (kind < 5 ? tallReach(random) : kind < 15 ? 0.0f : shortReach(random));
    }
    const auto low = [&spans](quint32 k) { return spans[k].low; };
    const auto high = [&spans](quint32 k) { return spans[k].high; };
    HeightIndex index;
    index.build(quint32(count), low, high);
    QVERIFY(index.isBuilt());

    // Every item that spans a height, counted through all of them, in rising order.
    std::uniform_real_distribution<float> probe(-60.0f, 160.0f);
    for (int i = 0; i < 400; ++i) {
        const float z = i < 3 ? spans[size_t(i)].low : probe(random);
        std::vector<quint32> expected;
        for (quint32 k = 0; k < quint32(count); ++k) {
            if (spans[k].low <= z && z <= spans[k].high)
                expected.push_back(k);
        }
        QCOMPARE(spanning(index, spans, z), expected);
    }

    index.clear();
    QVERIFY(!index.isBuilt());
    index.build(0, low, high);
    QVERIFY(!index.isBuilt());
}

QTEST_GUILESS_MAIN(TestHeightIndex)
#include "tst_heightindex.moc"
