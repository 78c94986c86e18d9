/*
 * Tests AffineMap on float corners. The data-driven test compares exact bit patterns of mapped
 * corners with coordinates computed in double and rounded to float once, and checks that -0,
 * infinities and NaNs with payloads pass through as expected, both for a single corner and for the
 * in-place array form. A second test checks that moves and mirrors undone by their opposites give
 * back the identity, that a turn about a point keeps that point, and that composition applies the
 * right-hand map first.
 */
#include "geom/core/affinemap.h"

#include <QtTest>

#include <array>
#include <cstring>

using geom::AffineMap;
using geom::Vector3f;

// Declared so that QTest data columns can carry the map and the bit triples.
Q_DECLARE_METATYPE(AffineMap)

using Bits = std::array<quint32, 3>;
Q_DECLARE_METATYPE(Bits)

namespace {

// Copies the bits unchanged, so the comparisons see NaN payloads and the sign of zero, which float
// == cannot tell apart (NaN != NaN, -0 == 0).
quint32 bitsOf(float f)
{
    quint32 b;
    std::memcpy(&b, &f, sizeof b);
    return b;
}

float fromBits(quint32 b)
{
    float f;
    std::memcpy(&f, &b, sizeof f);
    return f;
}

// A corner given by its coordinates' bits.
Vector3f corner(const Bits &b)
{
    return Vector3f(fromBits(b[0]), fromBits(b[1]), fromBits(b[2]));
}

Bits bitsOf(const Vector3f &v)
{
    return {bitsOf(v.x), bitsOf(v.y), bitsOf(v.z)};
}

// A coordinate computed in double and rounded once, as the bits of the float.
quint32 once(double value)
{
    // Example: once(double(0.1f) + 100.3) adds in double and rounds to float a single time; adding
    // in float would round 100.3 first and could differ in the last bit.
    return bitsOf(float(value));
}

const quint32 negativeZero = 0x80000000u;
const quint32 infinity = 0x7f800000u;
const quint32 negativeInfinity = 0xff800000u;
const quint32 signallingNaN = 0x7fa00001u;
const quint32 quietNaNWithPayload = 0x7fc12345u;
const quint32 negativeQuietNaN = 0xffc00777u;

} // namespace

class TestAffineMap : public QObject
{
    Q_OBJECT

private slots:
    void mapsCornersOnce_data();
    void mapsCornersOnce();
    void composesExactly();
};

void TestAffineMap::mapsCornersOnce_data()
{
    QTest::addColumn<AffineMap>("map");
    QTest::addColumn<Bits>("in");
    QTest::addColumn<Bits>("out");
    // Coordinates with no exact binary form, so a second rounding step would show in the bits.
    const float x = 0.1f, y = 10.3f, z = -7.77f;
    const AffineMap moved = AffineMap::translation(100.3, -7.77, 3.141);
    // A mirror in the plane x = 30 sends x to 60 - x and leaves y and z as they are.
    const AffineMap mirrored = AffineMap::scaling(-1, 1, 1).about({30, 0, 0});
    // A 90-degree turn about the z axis, given with length 2: (x, y, z) becomes (-y, x, z).
    const AffineMap quarterTurn = AffineMap::rotation(90, 0, 0, 2);

    QTest::newRow("identity keeps -0, an infinity and a signalling NaN")
        << AffineMap() << Bits{negativeZero, infinity, signallingNaN}
        << Bits{negativeZero, infinity, signallingNaN};
    QTest::newRow("identity keeps a NaN's payload and sign")
        << AffineMap() << Bits{quietNaNWithPayload, negativeInfinity, negativeQuietNaN}
        << Bits{quietNaNWithPayload, negativeInfinity, negativeQuietNaN};
    QTest::newRow("translation: each coordinate computed in double")
        << moved << bitsOf(Vector3f(x, y, z))
        << Bits{once(double(x) + 100.3), once(double(y) - 7.77), once(double(z) + 3.141)};
    // A NaN in z is expected back with its exact bits, while the finite x and y are moved.
    QTest::newRow("translation keeps a signalling NaN and moves the others")
        << moved << Bits{bitsOf(0.0f), bitsOf(10.0f), signallingNaN}
        << Bits{once(100.3), once(10 - 7.77), signallingNaN};
    QTest::newRow("translation keeps an infinity") << moved << Bits{bitsOf(0.0f), bitsOf(10.0f), infinity}
                                                   << Bits{once(100.3), once(10 - 7.77), infinity};
    QTest::newRow("mirror about x = 30")
        << mirrored << bitsOf(Vector3f(x, y, z)) << Bits{once(60 - double(x)), bitsOf(y), bitsOf(z)};
    QTest::newRow("mirror keeps a NaN as it is, -0 on the other axes")
        << mirrored << Bits{negativeQuietNaN, bitsOf(5.0f), negativeZero}
        << Bits{negativeQuietNaN, bitsOf(5.0f), negativeZero};
    QTest::newRow("mirror turns an infinity over") << mirrored << Bits{infinity, bitsOf(5.0f), bitsOf(1.0f)}
                                                   << Bits{negativeInfinity, bitsOf(5.0f), bitsOf(1.0f)};
    // The turn's matrix entries are exactly 0 and ±1 here, so the NaN in x lands only in y, -y is
    // exact, and -0 in z stays -0.
    QTest::newRow("quarter turn: exact, a NaN reaches only its new axis")
        << quarterTurn << Bits{signallingNaN, bitsOf(y), negativeZero}
        << Bits{bitsOf(-y), signallingNaN, negativeZero};
    // 450 degrees is a whole turn plus 90, so the row expects the same (-y, x, z) as a quarter
    // turn.
    QTest::newRow("five quarter turns are one")
        << AffineMap::rotation(450, 0, 0, 1) << bitsOf(Vector3f(x, y, z)) << bitsOf(Vector3f(-y, x, z));
}

void TestAffineMap::mapsCornersOnce()
{
    QFETCH(AffineMap, map);
    QFETCH(Bits, in);
    QFETCH(Bits, out);
    QCOMPARE(bitsOf(map.map(corner(in))), out);
    // The array form maps in place alike.
    Vector3f corners[2] = {corner(in), corner(in)};
    // Source and destination are the same array, so the map must work in place.
    map.map(corners, corners, 2);
    QCOMPARE(bitsOf(corners[0]), out);
    QCOMPARE(bitsOf(corners[1]), out);
}

void TestAffineMap::composesExactly()
{
    // Moves and mirrors undone by their opposites come back to the identity exactly, so a model
    // placed back is saved as read.
    const AffineMap there = AffineMap::translation(100.3, -7.77, 3.141);
    const AffineMap back = AffineMap::translation(-100.3, 7.77, -3.141);
    QVERIFY((back * there).isIdentity());
    QVERIFY(there.isTranslation() && !there.isMirroring());

    const AffineMap mirror = AffineMap::scaling(1, -1, 1).about({2.5, 0.7, -1});
    QVERIFY(mirror.isMirroring());
    QVERIFY(!mirror.isTranslation());
    // Two mirrors in the same plane cancel exactly, so the product is neither mirroring nor
    // anything but the identity.
    QVERIFY((mirror * mirror).isIdentity());
    QVERIFY(!(mirror * mirror).isMirroring());

    // A turn about a point leaves that point where it is and turns the rest about it.
    const AffineMap turn = AffineMap::rotation(90, 0, 0, 1).about({1, 2, 3});
    QCOMPARE(turn.mapped({1, 2, 3}), (std::array<double, 3>{1, 2, 3}));
    // (2, 2, 3) lies (1, 0, 0) from the centre; turned 90 degrees about z that becomes (0, 1, 0),
    // giving (1, 3, 3).
    QCOMPARE(turn.mapped({2, 2, 3}), (std::array<double, 3>{1, 3, 3}));
    QVERIFY(!turn.isMirroring());

    // No turn at all: a whole turn, a zero angle, no axis.
    QVERIFY(AffineMap::rotation(360, 1, 1, 0).isIdentity());
    QVERIFY(AffineMap::rotation(0, 0, 0, 1).isIdentity());
    // A zero axis is expected to give no turn, whatever the angle.
    QVERIFY(AffineMap::rotation(30, 0, 0, 0).isIdentity());

    // Composition applies the right-hand map first.
    const AffineMap scaleThenMove = AffineMap::translation(1, 0, 0) * AffineMap::scaling(2, 2, 2);
    // Scaling (1, 1, 1) by 2 gives (2, 2, 2), and the move adds 1 to x to give (3, 2, 2); the
    // other order would give (4, 2, 2).
    QCOMPARE(scaleThenMove.mapped({1, 1, 1}), (std::array<double, 3>{3, 2, 2}));
}

QTEST_GUILESS_MAIN(TestAffineMap)
#include "tst_affinemap.moc"
