#include "app/mainwindow.h"
#include "app/mainwindow_p.h"
#include "app/transformpanel.h"
#include "batchfixtures.h"
#include "common/cameraray.h"
#include "common/framegrab.h"
#include "geom/mesh/stlmesh.h"
#include "mainwindowfixture.h"
#include "meshbuilders.h"
#include "meshcheck.h"
#include "modaldialoganswerer.h"
#include "view/glwidget.h"

#include <QAction>
#include <QProcess>
#include <QScreen>
#include <QSettings>
#include <QSlider>
#include <QStatusBar>
#include <QToolButton>
#include <QUndoStack>
#include <QtTest>

#include <new>

#include <cmath>
#include <cstdio>
#include <functional>
#include <limits>
#include <memory>
#include <optional>

using widgettest::clickAt;
using widgettest::ModalDialogAnswerer;
using widgettest::sendMouse;

// The model on screen: drawing in every mode, mirrored models, the view actions, the ruler through
// mouse clicks on the view, the hover read-out and the clip controls. Writes screenshots of each
// mode under the artefact folder.
class TestMainWindowScene : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void init();
    void cleanup();
    void modelIsDrawnInEveryMode();
    void modelLooksTheSameInAnyUnit();
    void repeatedFacetsLookLikeTheirFirstCopies_data();
    void repeatedFacetsLookLikeTheirFirstCopies();
    void originMarkerOnlyWithAModel();
    void mirroredModelLooksLikeTheModel_data();
    void mirroredModelLooksLikeTheModel();
    void renderingActionRules_data();
    void renderingActionRules();
    void standardViewsToggleTheirPair_data();
    void standardViewsToggleTheirPair();
    void antiAliasingKeepsTheModel();
    void antiAliasingChoiceOutlivesARefusingDisplay();
    void rulerThroughClicks_data();
    void rulerThroughClicks();
    void rulerPicksThePointAtTheOrigin();
    void hoverShowsTheSurfacePoint_data();
    void hoverShowsTheSurfacePoint();
    void hoverReadsTheFaceUnderTheCursor_data();
    void hoverReadsTheFaceUnderTheCursor();
    void layFlatByClickingAFacet_data();
    void layFlatByClickingAFacet();
    void layFlatTakesTheFacetShown_data();
    void layFlatTakesTheFacetShown();
    void hoverFindsAFacetNearerThanAStaleDepth();
    void pickWithoutTheLocator();
    void clipToggleCycles();
    void clipSliderEnds_data();
    void clipSliderEnds();
    void openingShowsTheWholeModel_data();
    void openingShowsTheWholeModel();
    void clipFollowsTheModel_data();
    void clipFollowsTheModel();

private:
    void open(const QVector<geom::Facet> &facets);
    GLWidget *view() const;
    QAction *action(const char *name) const;
    QImage grabView();

    QTemporaryDir m_dir;
    std::unique_ptr<MainWindow> m_window;
};

namespace {

// The view's size in every test: room beside the docks of an 800 x 600 window in any common font.
const QSize viewSize(440, 440);

// A box from (-1.5, 0, 1) to (2.5, 2, 4): centre (0.5, 1, 2.5), top face at z = 4.
QVector<geom::Facet> fixtureBox()
{
    return meshtest::box(geom::Vector3f(-1.5f, 0, 1), geom::Vector3f(2.5f, 2, 4));
}

int colourDistance(QRgb a, QRgb b)
{
    return qAbs(qRed(a) - qRed(b)) + qAbs(qGreen(a) - qGreen(b)) + qAbs(qBlue(a) - qBlue(b));
}

QRgb centrePixel(const QImage &image)
{
    return image.pixel(image.width() / 2, image.height() / 2);
}

// A 60 x 60 square of the image about a slanted stretch of the model's outline: 30 rows below its
// highest point, where the row first leaves the background colour of its left end; empty when no
// row does.
QRect outlineCrop(const QImage &image)
{
    const auto firstModelPixel = [&image](int y) {
        const QRgb background = image.pixel(0, y);
        for (int x = 1; x < image.width(); ++x) {
            if (colourDistance(image.pixel(x, y), background) > 30)
                return x;
        }
        return -1;
    };
    for (int top = 0; top + 30 < image.height(); ++top) {
        if (firstModelPixel(top) < 0)
            continue;
        const int y = top + 30;
        const int x = firstModelPixel(y);
        return x < 0 ? QRect() : QRect(x - 30, y - 30, 60, 60).intersected(image.rect());
    }
    return QRect();
}

// The pixels of the crop that are neither the background (the colour of their row's left end in
// the whole image: the background is a vertical gradient) nor the model's colour at the crop's
// lower left: the blends of a smoothed outline.
int blendedPixels(const QImage &image, const QRect &crop)
{
    const QRgb model = image.pixel(crop.left(), crop.bottom());
    int blended = 0;
    for (int y = crop.top(); y <= crop.bottom(); ++y) {
        const QRgb background = image.pixel(0, y);
        for (int x = crop.left(); x <= crop.right(); ++x) {
            const QRgb p = image.pixel(x, y);
            blended += colourDistance(p, background) > 6 && colourDistance(p, model) > 6;
        }
    }
    return blended;
}

// A number's text in the default locale, as the read-outs print it, with its thousands
// separators taken out and a point for its decimal point.
QString plainNumber(const QString &text)
{
    const QLocale locale;
    QString plain = text;
    plain.remove(locale.groupSeparator());
    plain.replace(locale.decimalPoint(), QLatin1Char('.'));
    return plain;
}

double numberValue(const QString &text)
{
    return plainNumber(text).toDouble();
}

// The significant digits of a number's text: the digits of its mantissa from the first that is
// not zero ("0.000" has none, "0.001500" four, "-1.500e-05" four, "50,001.865" eight).
int significantDigits(const QString &text)
{
    QString mantissa = plainNumber(text).section(QLatin1Char('e'), 0, 0);
    mantissa.remove(QLatin1Char('-')).remove(QLatin1Char('.'));
    int leading = 0;
    while (leading < mantissa.size() && mantissa.at(leading) == QLatin1Char('0'))
        ++leading;
    return mantissa.size() - leading;
}

// A number as the read-outs print it in the default locale: decimals, their whole part in groups
// of three where the locale separates thousands, or a mantissa with decimals and an exponent.
QString readOutNumber()
{
    const QLocale locale;
    return QStringLiteral("(-?\\d{1,3}(?:(?:%1)?\\d{3})*%2\\d+(?:e[-+]\\d+)?)")
        .arg(QRegularExpression::escape(locale.groupSeparator()),
             QRegularExpression::escape(locale.decimalPoint()));
}

// Reads "X: a  Y: b  Z: c" back, each with at least four significant digits; empty for another
// text.
QVector<double> coordinatesOf(const QString &message)
{
    static const QRegularExpression format(QStringLiteral("^X: %1  Y: %1  Z: %1$").arg(readOutNumber()));
    const QRegularExpressionMatch match = format.match(message);
    if (!match.hasMatch())
        return {};
    QVector<double> values;
    for (int i = 1; i <= 3; ++i) {
        if (significantDigits(match.captured(i)) < 4)
            return {};
        values << numberValue(match.captured(i));
    }
    return values;
}

// The number of a read-out "prefix<number>", when it shows at least four significant digits;
// NaN for another text.
double readOutOf(const QString &text, const QString &prefix)
{
    static const QRegularExpression number(QStringLiteral("^%1$").arg(readOutNumber()));
    if (!text.startsWith(prefix))
        return std::nan("");
    const QString rest = text.mid(prefix.size());
    if (!number.match(rest).hasMatch() || significantDigits(rest) < 4)
        return std::nan("");
    return numberValue(rest);
}

// Set in the child that antiAliasingChoiceOutlivesARefusingDisplay starts.
const char RefusingDisplayChildVariable[] = "QUARN_MAINWINDOWSCENE_REFUSING_DISPLAY_CHILD";

// The child's work: a window shown and closed, as a user starts and ends the program, on a display
// that grants no multisampled surface; prints what its view was granted and what its action showed.
int startAndCloseWindow()
{
    const auto window = widgettest::shownMainWindow(QSize(400, 300));
    const auto *view = window->findChild<GLWidget *>(QStringLiteral("widget"));
    const auto *antiAliasing = window->findChild<QAction *>(QStringLiteral("action_Anti_Aliasing"));
    std::printf("granted %d, shown %d\n", int(view->multiSampling()), int(antiAliasing->isChecked()));
    std::fflush(stdout);
    window->close();
    return 0;
}

// The outward unit normal of every facet in world space, whatever the matrix's handedness.
QVector<QVector3D> worldNormals(const geom::StlMesh *mesh, const QMatrix4x4 &model)
{
    QVector<QVector3D> normals;
    const float side = model.determinant() < 0 ? -1.0f : 1.0f;
    for (const geom::IndexedFacet &f : mesh->indices()) {
        const auto corner = [&](int i) {
            const geom::Vector3f &v = mesh->vertices().at(i);
            return model.map(QVector3D(v.x, v.y, v.z));
        };
        const QVector3D a = corner(f.a);
        const QVector3D n = QVector3D::crossProduct(corner(f.b) - a, corner(f.c) - a);
        // In double: QVector3D::normalized gives the zero vector for a small facet.
        const double length =
            std::sqrt(double(n.x()) * n.x() + double(n.y()) * n.y() + double(n.z()) * n.z());
        normals << side * QVector3D(float(n.x() / length), float(n.y() / length), float(n.z() / length));
    }
    return normals;
}

using cameratest::D3;

// One number of a read-out and one unit of its last digit.
struct ShownNumber
{
    double value = 0;
    double unit = 0;
};

ShownNumber shownNumber(const QString &text)
{
    const QString plain = plainNumber(text);
    const QString mantissa = plain.section(QLatin1Char('e'), 0, 0);
    const int exponent = plain.contains(QLatin1Char('e')) ? plain.section(QLatin1Char('e'), 1).toInt() : 0;
    const int decimals = mantissa.size() - mantissa.indexOf(QLatin1Char('.')) - 1;
    return {plain.toDouble(), std::pow(10.0, exponent - decimals)};
}

// "X: a  Y: b  Z: c" read back; empty for another text.
QVector<ShownNumber> shownCoordinates(const QString &message)
{
    static const QRegularExpression format(QStringLiteral("^X: %1  Y: %1  Z: %1$").arg(readOutNumber()));
    const QRegularExpressionMatch match = format.match(message);
    if (!match.hasMatch())
        return {};
    return {shownNumber(match.captured(1)), shownNumber(match.captured(2)), shownNumber(match.captured(3))};
}

// Whether the text shows the value to within one unit of its last digit.
bool showsWithinItsLastDigit(const ShownNumber &shown, double value)
{
    return std::fabs(shown.value - value) <= shown.unit * (1 + 1e-9);
}

// An axis-aligned rectangle of a model's surface: the plane where coordinate `axis` is `value`,
// spanning [low, high] on the axes axis + 1 and axis + 2 (mod 3), in that order.
struct Face
{
    int axis;
    double value;
    double low[2];
    double high[2];
    double outward; // 1 or -1: the side of the plane where the model's outside lies
};

// A model built of axis-aligned faces, with the faces that make its surface.
struct FacedModel
{
    QVector<geom::Facet> facets;
    QVector<Face> faces;
};

// The two triangles of the quad a, b, c, d, wound to face along `outward`.
void appendQuad(QVector<geom::Facet> &facets, const geom::Vector3f &a, const geom::Vector3f &b,
                const geom::Vector3f &c, const geom::Vector3f &d, const geom::Vector3f &outward)
{
    for (const geom::Facet &f : {geom::Facet(a, b, c), geom::Facet(a, c, d)}) {
        const geom::Vector3f n = f.crossProduct();
        const bool along = double(n.x) * outward.x + double(n.y) * outward.y + double(n.z) * outward.z > 0;
        facets << (along ? f : geom::Facet(f.vertex[0], f.vertex[2], f.vertex[1]));
    }
}

// A profile in the xz plane (counter-clockwise seen from -y) drawn across y from 0 to depth, each
// coordinate times scale in float as a model in millimetres becomes one in metres, and x moved by
// offset in float as a part placed far from the origin: its end faces are split into a fan from
// the first corner, which the profiles below allow. The faces hold the corners' float values.
FacedModel extruded(const QVector<QPointF> &profile, float depth, float scale,
                    const QVector<QRectF> &endRectangles, float offset)
{
    const auto xAt = [scale, offset](double x) { return float(x) * scale + offset; };
    const auto at = [scale, xAt](double x, double y, double z) {
        return geom::Vector3f(xAt(x), float(y) * scale, float(z) * scale);
    };
    const auto scaled = [scale](double v) { return double(float(v) * scale); };
    const auto scaledX = [xAt](double x) { return double(xAt(x)); };
    FacedModel model;
    const int n = profile.size();
    for (int i = 1; i + 1 < n; ++i) {
        const QPointF &p0 = profile[0], &p1 = profile[i], &p2 = profile[i + 1];
        model.facets << geom::Facet(at(p0.x(), 0, p0.y()), at(p1.x(), 0, p1.y()), at(p2.x(), 0, p2.y()));
        model.facets << geom::Facet(at(p0.x(), depth, p0.y()), at(p2.x(), depth, p2.y()),
                                    at(p1.x(), depth, p1.y()));
    }
    for (int i = 0; i < n; ++i) {
        const QPointF &p = profile[i], &q = profile[(i + 1) % n];
        const geom::Vector3f outward(float(q.y() - p.y()), 0, float(p.x() - q.x()));
        appendQuad(model.facets, at(p.x(), 0, p.y()), at(q.x(), 0, q.y()), at(q.x(), depth, q.y()),
                   at(p.x(), depth, p.y()), outward);
        // The side's rectangle: x or z constant.
        if (p.x() == q.x())
            model.faces << Face{0,
                                scaledX(p.x()),
                                {0, scaled(std::min(p.y(), q.y()))},
                                {scaled(depth), scaled(std::max(p.y(), q.y()))},
                                outward.x > 0 ? 1.0 : -1.0};
        else
            model.faces << Face{2,
                                scaled(p.y()),
                                {scaledX(std::min(p.x(), q.x())), 0},
                                {scaledX(std::max(p.x(), q.x())), scaled(depth)},
                                outward.z > 0 ? 1.0 : -1.0};
    }
    // The ends in rectangles of (x, z): on the y axis the order is (z, x).
    for (const double y : {0.0, double(depth)}) {
        for (const QRectF &r : endRectangles)
            model.faces << Face{1,
                                scaled(y),
                                {scaled(r.top()), scaledX(r.left())},
                                {scaled(r.bottom()), scaledX(r.right())},
                                y > 0 ? 1.0 : -1.0};
    }
    return model;
}

// cube([60, 40, 30]), moved by offset along x.
FacedModel cube(float scale, float offset = 0)
{
    return extruded({{0, 0}, {60, 0}, {60, 30}, {0, 30}}, 40, scale, {QRectF(0, 0, 60, 30)}, offset);
}

// A stepped bracket: a base 60 long and 6 high, a plate 10 thick rising to 40 at its start, 40
// deep.
FacedModel bracket(float scale)
{
    return extruded({{0, 0}, {60, 0}, {60, 6}, {10, 6}, {10, 40}, {0, 40}}, 40, scale,
                    {QRectF(0, 0, 60, 6), QRectF(0, 6, 10, 34)}, 0);
}

// Where the camera's ray through the centre of the pixel meets the plane at height z.
D3 pointAtHeight(const GLWidget &view, const QPoint &pixel, double z)
{
    const cameratest::CameraRay ray = cameratest::cameraRay(view, pixel.x() + 0.5, pixel.y() + 0.5);
    D3 p = ray.at((z - ray.origin.z) / ray.direction.z);
    p.z = z;
    return p;
}

// Where the ray first meets a face on the side the clip keeps (z at most clipTop), from outside
// only when frontOnly, and which face (to *met); nothing when it meets none.
std::optional<D3> firstFaceHit(const QVector<Face> &faces, const cameratest::CameraRay &ray, double clipTop,
                               bool frontOnly, int *met = nullptr)
{
    std::optional<D3> nearest;
    double nearestT = std::numeric_limits<double>::infinity();
    for (const Face &face : faces) {
        const double d = ray.direction[face.axis];
        if (d == 0 || (frontOnly && d * face.outward > 0))
            continue;
        const double t = (face.value - ray.origin[face.axis]) / d;
        const D3 p = ray.at(t);
        const double u = p[(face.axis + 1) % 3], v = p[(face.axis + 2) % 3];
        if (t > 0 && t < nearestT && u >= face.low[0] && u <= face.high[0] && v >= face.low[1] &&
            v <= face.high[1] && p.z <= clipTop) {
            nearestT = t;
            nearest = p;
            if (met)
                *met = int(&face - faces.data());
            // The face's own coordinate as the face has it, not as the ray rounds it.
            double *own = face.axis == 0 ? &nearest->x : (face.axis == 1 ? &nearest->y : &nearest->z);
            *own = face.value;
        }
    }
    return nearest;
}

} // namespace

void TestMainWindowScene::initTestCase()
{
    QVERIFY(m_dir.isValid());
}

void TestMainWindowScene::init()
{
    QSettings().clear();
    // Pixels are probed on exact colours: no multisampled blends along the lines (the
    // anti-aliasing test switches it on itself).
    QSettings().setValue(QStringLiteral("GLWidget/MultiSampling"), false);
    m_window = widgettest::shownMainWindow(QSize(800, 600));
    QVERIFY(QTest::qWaitForWindowExposed(m_window.get()));
    // Frames drawn before and after a model's figures widened the information panel are compared
    // pixel by pixel: the view keeps one size whatever the font makes of the panels beside it.
    view()->setFixedSize(viewSize);
    QTRY_COMPARE(view()->size(), viewSize);
    // Camera moves and clip changes are immediate, so that every frame shows its final state.
    view()->setAnimationEnabled(false);
}

void TestMainWindowScene::cleanup()
{
    m_window.reset();
}

void TestMainWindowScene::open(const QVector<geom::Facet> &facets)
{
    const std::unique_ptr<geom::StlMesh> mesh(meshtest::meshFrom(facets));
    const QString problem = meshtest::checkMesh(*mesh);
    QVERIFY2(problem.isEmpty(), qPrintable(problem));
    const QString path = m_dir.filePath(QStringLiteral("model.stl"));
    QVERIFY(batchtest::writeStl(path, facets));
    ModalDialogAnswerer answerer;
    m_window->openFile(path);
    QVERIFY(answerer.seen().isEmpty());
    QVERIFY(m_window->hasCurrentFile());
}

GLWidget *TestMainWindowScene::view() const
{
    return m_window->findChild<GLWidget *>(QStringLiteral("widget"));
}

QAction *TestMainWindowScene::action(const char *name) const
{
    return m_window->findChild<QAction *>(QLatin1String(name));
}

// The view as it is on the screen, once the window shows the view's camera; a null image when it
// does not come to. A surface made anew (the anti-aliasing switch) draws nothing on the repaint
// asked for here, only once it is exposed.
QImage TestMainWindowScene::grabView()
{
    view()->refresh(true);
    if (!QTest::qWaitFor([this] { return view()->isSettled(); })) {
        qWarning("the view never showed its camera");
        return QImage();
    }
    GLWidget *v = view();
    const QPoint origin = v->mapTo(m_window.get(), QPoint(0, 0));
    return m_window->screen()
        ->grabWindow(m_window->winId(), origin.x(), origin.y(), v->width(), v->height())
        .toImage()
        .convertToFormat(QImage::Format_RGB32);
}

void TestMainWindowScene::modelIsDrawnInEveryMode()
{
    const QImage empty = grabView();
    open(fixtureBox());
    const QImage filled = grabView();
    QVERIFY(saveArtefact(filled, QStringLiteral("scene-fill")));
    QVERIFY(colourDistance(centrePixel(filled), centrePixel(empty)) > 30);

    QVector<QImage> images;
    const QStringList all = {
        QStringLiteral("action_Hidden_Line_Rendering"), QStringLiteral("action_Line_Rendering"),
        QStringLiteral("action_Wireframe_Rendering"), QStringLiteral("action_X_Ray_Shading")};
    for (const widgettest::RenderingMode &mode : widgettest::renderingModes()) {
        for (const QString &name : all)
            action(qPrintable(name))->setChecked(false);
        for (const char *name : mode.actions)
            action(name)->setChecked(true);
        const QImage image = grabView();
        QVERIFY(saveArtefact(image, QStringLiteral("scene-") + QLatin1String(mode.name)));
        QVERIFY2(image != filled, mode.name);
        for (const QImage &earlier : images)
            QVERIFY2(image != earlier, mode.name);
        images.append(image);
    }
}

// A torus of 100k facets in millimetres and the same torus in metres (every coordinate times
// 0.001, facets of about 4e-7 square units): the view fits its camera to each and draws the two
// alike, lit, with no facet left black.
void TestMainWindowScene::modelLooksTheSameInAnyUnit()
{
    const QImage empty = grabView();
    QVector<QImage> frames(2);
    for (const float scale : {1e-3f, 1.0f}) {
        const QVector<geom::Facet> facets = meshtest::scaled(meshtest::Torus(100000).facets(), scale);
        const QString name = scale == 1.0f ? QStringLiteral("millimetres") : QStringLiteral("metres");
        const QString path = m_dir.filePath(QStringLiteral("torus-%1.stl").arg(name));
        QVERIFY(batchtest::writeStl(path, facets));
        ModalDialogAnswerer answerer;
        m_window->openFile(path);
        QVERIFY(answerer.seen().isEmpty());
        QVERIFY(m_window->hasCurrentFile());
        QImage &frame = frames[scale == 1.0f ? 0 : 1];
        frame = grabView();
        QCOMPARE(frame.size(), empty.size());
        QVERIFY(saveArtefact(frame, QStringLiteral("scene-torus-") + name));
    }

    // The model covers the pixels where the frame in millimetres differs from the empty view; a
    // border of two pixels is left out, where edges blend with the background.
    const QImage &millimetres = frames[0];
    const QImage &metres = frames[1];
    const auto covered = [&](int x, int y) {
        for (int dy = -2; dy <= 2; ++dy)
            for (int dx = -2; dx <= 2; ++dx)
                if (colourDistance(millimetres.pixel(x + dx, y + dy), empty.pixel(x + dx, y + dy)) <= 30)
                    return false;
        return true;
    };
    int inside = 0, black = 0, differing = 0;
    for (int y = 2; y < millimetres.height() - 2; ++y) {
        for (int x = 2; x < millimetres.width() - 2; ++x) {
            if (!covered(x, y))
                continue;
            ++inside;
            black += (metres.pixel(x, y) & 0xFFFFFF) == 0 || (millimetres.pixel(x, y) & 0xFFFFFF) == 0;
            differing += colourDistance(millimetres.pixel(x, y), metres.pixel(x, y)) > 24;
        }
    }
    QVERIFY2(inside > millimetres.width() * millimetres.height() / 10, qPrintable(QString::number(inside)));
    QCOMPARE(black, 0);
    QVERIFY2(differing < inside / 100, qPrintable(QStringLiteral("%1 of %2").arg(differing).arg(inside)));
    // Probes across the ring: lit (not the flat colour of facets without a normal) and alike.
    const int w = millimetres.width(), h = millimetres.height();
    const QVector<QPoint> probes = {QPoint(w / 2, h * 27 / 100), QPoint(w * 89 / 100, h / 2),
                                    QPoint(w / 2, h * 72 / 100), QPoint(w * 11 / 100, h / 2)};
    QSet<QRgb> shades;
    for (const QPoint &p : probes) {
        QVERIFY2(covered(p.x(), p.y()), qPrintable(QStringLiteral("%1, %2").arg(p.x()).arg(p.y())));
        QVERIFY2(colourDistance(millimetres.pixel(p), metres.pixel(p)) <= 24,
                 qPrintable(QStringLiteral("%1 against %2")
                                .arg(metres.pixel(p), 0, 16)
                                .arg(millimetres.pixel(p), 0, 16)));
        shades << metres.pixel(p);
    }
    QVERIFY(shades.size() > 1);
}

void TestMainWindowScene::repeatedFacetsLookLikeTheirFirstCopies_data()
{
    QTest::addColumn<float>("scale");
    QTest::newRow("millimetres") << 1.0f;
    QTest::newRow("metres") << 1e-3f;
}

// A torus with every twentieth facet written once more at the end of the file, as a careless
// export leaves them, is drawn pixel for pixel as the torus without the repeats: a repeat lands on
// its first copy's pixels and must paint them as lit as they were.
void TestMainWindowScene::repeatedFacetsLookLikeTheirFirstCopies()
{
    QFETCH(float, scale);
    const QImage empty = grabView();
    const QVector<geom::Facet> plain = meshtest::scaled(meshtest::Torus(20000).facets(), scale);
    QVector<geom::Facet> repeated = plain;
    for (int i = 0; i < plain.size(); i += 20)
        repeated.append(plain[i]);
    const int repeats = repeated.size() - plain.size();

    QImage frames[2];
    for (const int withRepeats : {0, 1}) {
        const QString name =
            rowPicture(withRepeats ? QStringLiteral("scene-repeats-") : QStringLiteral("scene-plain-"));
        const QString path = m_dir.filePath(name + QStringLiteral(".stl"));
        QVERIFY(batchtest::writeStl(path, withRepeats ? repeated : plain));
        ModalDialogAnswerer answerer;
        m_window->openFile(path);
        QVERIFY(answerer.seen().isEmpty());
        QVERIFY(m_window->hasCurrentFile());
        const geom::StlMesh &mesh = *m_window->d->mesh;
        QUARN_CHECK_MESH(mesh);
        QCOMPARE(mesh.duplicateFacetCount(), withRepeats ? repeats : 0);
        frames[withRepeats] = grabView();
        QCOMPARE(frames[withRepeats].size(), empty.size());
        QVERIFY(saveArtefact(frames[withRepeats], name));
    }

    // The torus fills a good part of the view, and not one of its pixels changes by the repeats.
    int covered = 0, differing = 0;
    for (int y = 0; y < empty.height(); ++y) {
        for (int x = 0; x < empty.width(); ++x) {
            covered += colourDistance(frames[0].pixel(x, y), empty.pixel(x, y)) > 30;
            differing += frames[0].pixel(x, y) != frames[1].pixel(x, y);
        }
    }
    QVERIFY2(covered > empty.width() * empty.height() / 10, qPrintable(QString::number(covered)));
    QCOMPARE(differing, 0);
}

void TestMainWindowScene::originMarkerOnlyWithAModel()
{
    QAction *origin = action("action_Show_Origin");
    const QImage emptyWithout = grabView();
    origin->setChecked(true);
    QVERIFY(view()->property("ShowOrigin").toBool());
    QCOMPARE(grabView(), emptyWithout);
    origin->setChecked(false);

    // From below, the axes at the scene origin lie in front of the box, whose bottom is at z = 1.
    open(fixtureBox());
    action("action_Top_down_View")->trigger();
    action("action_Top_down_View")->trigger();
    const QImage without = grabView();
    origin->setChecked(true);
    const QImage with = grabView();
    QVERIFY(saveArtefact(with, QStringLiteral("scene-origin")));
    QVERIFY(with != without);
    // Half way along the x and y axes the marker is red and green (within a pixel of the line).
    const float half = float(m_window->d->sceneRadius) / 2;
    const auto near = [&with](const QPoint &centre, const std::function<bool(QRgb)> &test) {
        for (int dy = -1; dy <= 1; ++dy)
            for (int dx = -1; dx <= 1; ++dx)
                if (test(with.pixel(centre + QPoint(dx, dy))))
                    return true;
        return false;
    };
    QVERIFY(near(view()->project(QVector3D(half, 0, 0)).toPoint(),
                 [](QRgb c) { return qRed(c) > 200 && qGreen(c) < 80 && qBlue(c) < 80; }));
    QVERIFY(near(view()->project(QVector3D(0, half, 0)).toPoint(),
                 [](QRgb c) { return qGreen(c) > 200 && qRed(c) < 80 && qBlue(c) < 80; }));
}

void TestMainWindowScene::mirroredModelLooksLikeTheModel_data()
{
    QTest::addColumn<bool>("culling");
    QTest::newRow("flipped facets shown") << false;
    QTest::newRow("back faces culled") << true;
}

void TestMainWindowScene::mirroredModelLooksLikeTheModel()
{
    QFETCH(bool, culling);
    open(fixtureBox());
    action("action_Show_Flipped_Facets")->trigger();
    if (!culling)
        action("action_Show_Flipped_Facets")->trigger();
    QCOMPARE(view()->backFaceCulling(), culling);
    const QImage plain = grabView();

    // Mirrored through the plane x = 0.5, the box's centre: the same box, each facet's winding
    // turned.
    MainWindowPrivate *d = m_window->d;
    d->modelMatrix.setToIdentity();
    d->modelMatrix.translate(0.5f, 1, 2.5f);
    d->modelMatrix.scale(-1, 1, 1);
    m_window->updateFileInformation();
    const QImage mirrored = grabView();
    QVERIFY(saveArtefact(mirrored,
                         QStringLiteral("scene-mirrored-") + QLatin1String(culling ? "culled" : "shown")));

    const QRgb centre = centrePixel(mirrored);
    QVERIFY2(colourDistance(centre, centrePixel(plain)) < 24,
             qPrintable(QStringLiteral("%1 against %2").arg(centre, 0, 16).arg(centrePixel(plain), 0, 16)));
    QVERIFY(colourDistance(centre, view()->backFillColor().rgb()) > 60);
    // The whole picture matches too, up to the rounding of the normals.
    int differing = 0;
    for (int y = 0; y < plain.height(); ++y)
        for (int x = 0; x < plain.width(); ++x)
            differing += colourDistance(plain.pixel(x, y), mirrored.pixel(x, y)) > 24;
    QVERIFY2(differing < plain.width() * plain.height() / 100, qPrintable(QString::number(differing)));
}

void TestMainWindowScene::renderingActionRules_data()
{
    // Actions toggled in order (prefix '-' unchecks), then the expected states.
    QTest::addColumn<QStringList>("steps");
    QTest::addColumn<bool>("lineEnabled");
    QTest::addColumn<bool>("hiddenEnabled");
    QTest::addColumn<bool>("hiddenChecked");
    QTest::addColumn<bool>("viewLines");
    QTest::addColumn<bool>("viewHiddenLines");

    const QString line = QStringLiteral("action_Line_Rendering");
    const QString hidden = QStringLiteral("action_Hidden_Line_Rendering");
    const QString wire = QStringLiteral("action_Wireframe_Rendering");
    const auto off = [](const QString &name) { return QLatin1Char('-') + name; };
    QTest::newRow("start") << QStringList() << true << false << false << false << false;
    QTest::newRow("lines") << QStringList{line} << true << true << false << true << false;
    QTest::newRow("hidden lines") << QStringList{line, hidden} << true << true << true << true << true;
    QTest::newRow("lines off takes hidden lines")
        << QStringList{line, hidden, off(line)} << true << false << false << false << false;
    QTest::newRow("lines again leave hidden off")
        << QStringList{line, hidden, off(line), line} << true << true << false << true << false;
    QTest::newRow("wireframe disables both")
        << QStringList{line, wire} << false << false << false << true << false;
    QTest::newRow("wireframe forces lines") << QStringList{wire} << false << false << false << true << false;
    QTest::newRow("wireframe off without lines")
        << QStringList{wire, off(wire)} << true << false << false << false << false;
    QTest::newRow("wireframe off back to hidden lines")
        << QStringList{line, hidden, wire, off(wire)} << true << true << true << true << true;
}

void TestMainWindowScene::renderingActionRules()
{
    QFETCH(QStringList, steps);
    QFETCH(bool, lineEnabled);
    QFETCH(bool, hiddenEnabled);
    QFETCH(bool, hiddenChecked);
    QFETCH(bool, viewLines);
    QFETCH(bool, viewHiddenLines);
    for (const QString &step : steps) {
        const bool checked = !step.startsWith(QLatin1Char('-'));
        QAction *a = action(qPrintable(checked ? step : step.mid(1)));
        QVERIFY(a);
        a->setChecked(checked);
    }
    QCOMPARE(action("action_Line_Rendering")->isEnabled(), lineEnabled);
    QCOMPARE(action("action_Hidden_Line_Rendering")->isEnabled(), hiddenEnabled);
    QCOMPARE(action("action_Hidden_Line_Rendering")->isChecked(), hiddenChecked);
    QCOMPARE(view()->lines(), viewLines);
    QCOMPARE(view()->hiddenLines(), viewHiddenLines);
    QCOMPARE(view()->wireframe(), action("action_Wireframe_Rendering")->isChecked());

    // X-ray only where the driver has shader programs; refused silently while hidden, loudly here.
    ModalDialogAnswerer answerer;
    action("action_X_Ray_Shading")->setChecked(true);
    QCOMPARE(view()->xRayShading(), GLWidget::hasOpenGL20());
    QCOMPARE(action("action_X_Ray_Shading")->isChecked(), GLWidget::hasOpenGL20());
    QCOMPARE(answerer.seen().size(), GLWidget::hasOpenGL20() ? 0 : 1);
}

void TestMainWindowScene::standardViewsToggleTheirPair_data()
{
    QTest::addColumn<QString>("name");
    QTest::newRow("top/bottom") << QStringLiteral("action_Top_down_View");
    QTest::newRow("front/back") << QStringLiteral("action_Front_View");
    QTest::newRow("left/right") << QStringLiteral("action_Side_View");
    QTest::newRow("isometric") << QStringLiteral("action_Isometric_View");
}

void TestMainWindowScene::standardViewsToggleTheirPair()
{
    QFETCH(QString, name);
    open(fixtureBox());
    QAction *a = action(qPrintable(name));
    a->trigger();
    const QVector3D first = view()->viewDirection();
    a->trigger();
    const QVector3D second = view()->viewDirection();
    a->trigger();
    const QVector3D third = view()->viewDirection();
    // The pair looks the other way along the same axis (the isometric pair differs otherwise).
    QVERIFY((first - second).length() > 0.5f);
    QVERIFY((first - third).length() < 1e-4f);
    if (name == QLatin1String("action_Top_down_View")) {
        QVERIFY(first.z() < -0.99f);
        QVERIFY(second.z() > 0.99f);
    }
}

void TestMainWindowScene::antiAliasingKeepsTheModel()
{
    open(fixtureBox());
    const QImage before = grabView();
    const QRect crop = outlineCrop(before);
    QVERIFY(!crop.isEmpty());
    QAction *antiAliasing = action("action_Anti_Aliasing");
    // The action starts as the surface is; each change re-creates the surface, and the display
    // cache's arrays of the old context are rebuilt in the new one.
    QCOMPARE(antiAliasing->isChecked(), view()->multiSampling());
    // Blended pixels of a crop of the outline, by multisampling: on the screen (as the X server
    // has the window) and in the view's grabbed frame.
    QHash<bool, int> onScreen;
    QHash<bool, int> grabbed;
    for (int turn = 0; turn < 2; ++turn) {
        const bool wanted = !antiAliasing->isChecked();
        ModalDialogAnswerer answerer;
        antiAliasing->setChecked(wanted);
        if (wanted && !view()->multiSampling()) {
            // Refused: one warning, the action unchecked again.
            QVERIFY(!antiAliasing->isChecked());
            QCOMPARE(answerer.seen().size(), 1);
            QCOMPARE(answerer.seen().at(0).title, QStringLiteral("Unsupported Option"));
        } else {
            QCOMPARE(view()->multiSampling(), wanted);
            QVERIFY(answerer.seen().isEmpty());
        }
        const QString state = QLatin1String(wanted ? "on" : "off");
        const QImage screen = grabView();
        const QImage frame = grabFrame(*view()).convertToFormat(QImage::Format_RGB32);
        QVERIFY(saveArtefact(screen, QStringLiteral("scene-anti-aliasing-") + state));
        QVERIFY(saveArtefact(screen.copy(crop).scaled(crop.size() * 4),
                             QStringLiteral("scene-anti-aliasing-edge-") + state));
        QVERIFY(colourDistance(centrePixel(screen), centrePixel(before)) < 24);
        onScreen.insert(view()->multiSampling(), blendedPixels(screen, crop));
        grabbed.insert(view()->multiSampling(), blendedPixels(frame, crop));
    }
    if (!onScreen.contains(true))
        QSKIP("the display grants no multisampled surface");
    // A stair-stepped outline has no blends; a smoothed one blends most pixels it crosses (it runs
    // through all 60 rows of the crop).
    const auto counts = [&] {
        return QStringLiteral("screen %1 on, %2 off; grab %3 on, %4 off")
            .arg(onScreen.value(true))
            .arg(onScreen.value(false))
            .arg(grabbed.value(true))
            .arg(grabbed.value(false));
    };
    QVERIFY2(onScreen.value(true) >= 20 && onScreen.value(false) <= 2, qPrintable(counts()));
    QVERIFY2(grabbed.value(true) >= 20 && grabbed.value(false) <= 2, qPrintable(counts()));
}

// The saved anti-aliasing choice is the user's, not what one display granted: a run on a display
// without multisampling keeps a saved "on" (and says in the log what it was granted), and the
// user's own switches are saved as made.
void TestMainWindowScene::antiAliasingChoiceOutlivesARefusingDisplay()
{
    const QString key = QStringLiteral("GLWidget/MultiSampling");
    const auto saved = [&key] {
        QSettings settings;
        settings.sync();
        return settings.value(key).toString();
    };
    {
        QSettings settings;
        settings.setValue(key, true);
        settings.sync();
    }
    // Mesa's softpipe renders without multisampling, so the display offers no such surface.
    QProcess child;
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert(QLatin1String(RefusingDisplayChildVariable), QStringLiteral("1"));
    environment.insert(QStringLiteral("GALLIUM_DRIVER"), QStringLiteral("softpipe"));
    child.setProcessEnvironment(environment);
    child.setProcessChannelMode(QProcess::MergedChannels);
    child.start(QCoreApplication::applicationFilePath(), QStringList());
    QVERIFY(child.waitForFinished(60000));
    const QString output = QString::fromLocal8Bit(child.readAll());
    QVERIFY2(child.exitStatus() == QProcess::NormalExit && child.exitCode() == 0, qPrintable(output));
    if (output.contains(QLatin1String("granted 1")))
        QSKIP("softpipe granted a multisampled surface");
    QVERIFY2(output.contains(QLatin1String("granted 0, shown 0")), qPrintable(output));
    QVERIFY2(output.contains(QLatin1String("the display grants no multisampled surface")),
             qPrintable(output));
    QCOMPARE(saved(), QStringLiteral("true"));

    // On this display: switched off by the user, off is saved; switched on, on is saved, granted
    // or not.
    for (const bool wanted : {false, true}) {
        const auto window = widgettest::shownMainWindow(QSize(400, 300));
        auto *antiAliasing = window->findChild<QAction *>(QStringLiteral("action_Anti_Aliasing"));
        {
            ModalDialogAnswerer answerer;
            antiAliasing->setChecked(!wanted);
            antiAliasing->setChecked(wanted);
        }
        window->close();
        QCOMPARE(saved(), QVariant(wanted).toString());
    }
}

void TestMainWindowScene::rulerThroughClicks_data()
{
    QTest::addColumn<float>("scale");
    QTest::newRow("millimetres") << 1.0f;
    QTest::newRow("metres") << 1e-3f;
}

void TestMainWindowScene::rulerThroughClicks()
{
    QFETCH(float, scale);
    open(meshtest::scaled(fixtureBox(), scale));
    action("action_Top_down_View")->trigger();
    QAction *ruler = action("action_Ruler");
    QVERIFY(ruler->isEnabled());
    ruler->setChecked(true);
    grabView();

    // Two points of the top face, 3 apart in x and 1 in y.
    const QVector3D a = QVector3D(-1.0f, 0.5f, 4.0f) * scale;
    const QVector3D b = QVector3D(2.0f, 1.5f, 4.0f) * scale;
    const QPoint pa = view()->project(a).toPoint();
    const QPoint pb = view()->project(b).toPoint();
    // Between the points under the two pixels' centres.
    const double expected = (pointAtHeight(*view(), pb, b.z()) - pointAtHeight(*view(), pa, a.z())).length();

    // A click on the background picks nothing.
    clickAt(view(), QPoint(3, 3));
    grabView();
    QVERIFY(numberLabels(view()).isEmpty());

    clickAt(view(), pa);
    sendMouse(view(), QEvent::MouseMove, pb, Qt::NoButton, Qt::NoButton);
    const QImage measuring = grabView();
    QVERIFY(saveArtefact(measuring, rowPicture(QStringLiteral("scene-ruler-measuring-"))));
    QVERIFY(numberLabels(view()).isEmpty());
    clickAt(view(), pb);
    const QImage measured = grabView();
    QVERIFY(saveArtefact(measured, rowPicture(QStringLiteral("scene-ruler-measured-"))));

    QCOMPARE(numberLabels(view()).size(), 1);
    const GLWidget::TextLabel *label = numberLabels(view()).first();
    const double shown = readOutOf(label->text, QString());
    QVERIFY2(!std::isnan(shown), qPrintable(label->text));
    QVERIFY2(showsWithinItsLastDigit(shownNumber(label->text), expected),
             qPrintable(QStringLiteral("%1, expected %2").arg(label->text).arg(expected, 0, 'g', 9)));
    QCOMPARE(label->background.color(), QColor(128, 128, 128, 64));
    QCOMPARE(label->background.style(), Qt::SolidPattern);
    const QPointF middle = (QPointF(pa) + QPointF(pb)) / 2;
    QVERIFY((label->position - middle).manhattanLength() < 3);

    // The dashed red line: some pixels on the way from a to b are the line's colour, not all. The
    // line runs through the picked points' pixel centres, which rounding may put a row away from
    // the samples: the pixels above and below a sample count too (the line is mostly level).
    const auto isRed = [&measured](const QPoint &p) {
        const QRgb c = measured.pixel(p);
        return qRed(c) > 200 && qGreen(c) < 90 && qBlue(c) < 90;
    };
    int red = 0;
    const int samples = 60;
    for (int i = 5; i < samples - 5; ++i) {
        const QPoint p = (QPointF(pa) + (QPointF(pb) - QPointF(pa)) * (double(i) / samples)).toPoint();
        red += isRed(p) || isRed(p + QPoint(0, 1)) || isRed(p - QPoint(0, 1));
    }
    QVERIFY2(red > 3 && red < samples - 10, qPrintable(QString::number(red)));

    // Right clicks step back: the second point, the first point, then the ruler itself.
    clickAt(view(), pb, Qt::RightButton);
    grabView();
    QVERIFY(numberLabels(view()).isEmpty());
    QVERIFY(ruler->isChecked());
    clickAt(view(), pb, Qt::RightButton);
    QVERIFY(ruler->isChecked());
    clickAt(view(), pb, Qt::RightButton);
    QVERIFY(!ruler->isChecked());
}

void TestMainWindowScene::rulerPicksThePointAtTheOrigin()
{
    open(fixtureBox());
    action("action_Ruler")->setChecked(true);
    MainWindowPrivate *d = m_window->d;
    // Hover points as the read-out sets them: the origin is a point like any other.
    const auto pickAt = [this, d](const std::array<double, 3> &point) {
        d->hoverPoint = point;
        d->hoverPicked = true;
        QMouseEvent event(QEvent::MouseButtonRelease, QPointF(5, 5), Qt::LeftButton, Qt::NoButton,
                          Qt::NoModifier);
        m_window->on_widget_mouseClicked(&event);
    };
    pickAt({0, 0, 0});
    pickAt({3, 4, 0});
    QCOMPARE(d->rulerDistance, 5.0);
    QCOMPARE(d->rulerPoints[2], (std::array<double, 3>{1.5, 2, 0}));
}

void TestMainWindowScene::hoverShowsTheSurfacePoint_data()
{
    QTest::addColumn<float>("scale");
    QTest::newRow("millimetres") << 1.0f;
    // Three decimals would read 0.001, 0.000 and 0.004.
    QTest::newRow("metres") << 1e-3f;
}

void TestMainWindowScene::hoverShowsTheSurfacePoint()
{
    QFETCH(float, scale);
    open(meshtest::scaled(fixtureBox(), scale));
    action("action_Top_down_View")->trigger();
    grabView();
    const QVector3D onTop = QVector3D(1.0f, 0.5f, 4.0f) * scale;
    const QPoint pixel = view()->project(onTop).toPoint();
    sendMouse(view(), QEvent::MouseMove, pixel, Qt::NoButton, Qt::NoButton);
    const QString message = m_window->statusBar()->currentMessage();
    // The point under the pixel's centre, to the last digit shown, taken before the window may
    // widen its information panel for the figures.
    const D3 expected = pointAtHeight(*view(), pixel, onTop.z());
    QTest::qWait(50); // the status bar's repaint
    QVERIFY(saveArtefact(m_window->screen()->grabWindow(m_window->winId()).toImage(),
                         rowPicture(QStringLiteral("scene-hover-"))));
    QVERIFY2(coordinatesOf(message).size() == 3, qPrintable(message));
    const QVector<ShownNumber> shown = shownCoordinates(message);
    for (int k = 0; k < 3; ++k)
        QVERIFY2(showsWithinItsLastDigit(shown[k], expected[k]),
                 qPrintable(QStringLiteral("%1, expected (%2, %3, %4)")
                                .arg(message)
                                .arg(expected.x, 0, 'g', 9)
                                .arg(expected.y, 0, 'g', 9)
                                .arg(expected.z, 0, 'g', 9)));

    // Off the model, and while a button is held, nothing is shown.
    sendMouse(view(), QEvent::MouseMove, QPoint(3, 3), Qt::NoButton, Qt::NoButton);
    QVERIFY(m_window->statusBar()->currentMessage().isEmpty());
    sendMouse(view(), QEvent::MouseMove, pixel, Qt::NoButton, Qt::NoButton);
    QVERIFY(!m_window->statusBar()->currentMessage().isEmpty());
    sendMouse(view(), QEvent::MouseButtonPress, pixel, Qt::MiddleButton, Qt::MiddleButton);
    sendMouse(view(), QEvent::MouseMove, pixel + QPoint(1, 0), Qt::NoButton, Qt::MiddleButton);
    QVERIFY(m_window->statusBar()->currentMessage().isEmpty());
    sendMouse(view(), QEvent::MouseButtonRelease, pixel + QPoint(1, 0), Qt::MiddleButton, Qt::NoButton);
}

void TestMainWindowScene::hoverReadsTheFaceUnderTheCursor_data()
{
    QTest::addColumn<QString>("model");
    QTest::addColumn<int>("viewAngle");
    QTest::addColumn<bool>("perspective");
    QTest::addColumn<float>("scale");
    QTest::addColumn<double>("clipTop"); // the height the clip from the top keeps; NaN: no clip
    QTest::addColumn<QString>("option"); // "lines", "mirrored in Y", "flipped facets hidden", "moved"
    // Where the model lies along x: in the file, or, with "moved", where the transform panel
    // moves it from the origin.
    QTest::addColumn<float>("offset");
    const double none = std::nan("");
    const struct
    {
        const char *name;
        int angle;
    } views[] = {{"top", 0}, {"front", 3}, {"isometric", 7}};
    for (const char *model : {"cube", "bracket"}) {
        for (const auto &view : views) {
            for (const bool perspective : {false, true}) {
                for (const float scale : {1.0f, 1e-3f}) {
                    QTest::addRow("%s, %s, %s, %s", model, view.name,
                                  perspective ? "perspective" : "parallel", scale == 1 ? "mm" : "m")
                        << QString::fromLatin1(model) << view.angle << perspective << scale << none
                        << QString() << 0.0f;
                }
            }
        }
    }
    // The clip cuts the top away: the ray passes through it onto the inner sides and the bottom,
    // seen from behind.
    const QString cube = QStringLiteral("cube"), bracket = QStringLiteral("bracket");
    QTest::newRow("cube, top, perspective, mm, clipped at 20")
        << cube << 0 << true << 1.0f << 20.0 << QString() << 0.0f;
    QTest::newRow("cube, isometric, parallel, m, clipped at 0.02")
        << cube << 7 << false << 1e-3f << 0.02 << QString() << 0.0f;
    QTest::newRow("bracket, isometric, perspective, mm, clipped at 23")
        << bracket << 7 << true << 1.0f << 23.0 << QString() << 0.0f;
    // Without the back faces the cut shows the background.
    QTest::newRow("cube, isometric, perspective, mm, clipped at 20, flipped facets hidden")
        << cube << 7 << true << 1.0f << 20.0 << QStringLiteral("flipped facets hidden") << 0.0f;
    // Edges drawn over the faces, and the fill pushed back behind them.
    QTest::newRow("bracket, isometric, perspective, mm, lines")
        << bracket << 7 << true << 1.0f << none << QStringLiteral("lines") << 0.0f;
    QTest::newRow("cube, front, parallel, m, lines")
        << cube << 3 << false << 1e-3f << none << QStringLiteral("lines") << 0.0f;
    // Both models are symmetric in y about their middle: mirrored there they keep their faces,
    // wound the other way under a matrix that mirrors.
    QTest::newRow("bracket, isometric, perspective, mm, mirrored in Y")
        << bracket << 7 << true << 1.0f << none << QStringLiteral("mirrored in Y") << 0.0f;
    QTest::newRow("cube, isometric, parallel, m, clipped at 0.02, mirrored in Y, flipped facets hidden")
        << cube << 7 << false << 1e-3f << 0.02 << QStringLiteral("mirrored in Y, flipped facets hidden")
        << 0.0f;
    // Far from the origin, where float steps are 4 and 8 thousandths: every digit shown still
    // holds, from the file and from the transform panel's move.
    QTest::newRow("cube, top, parallel, mm, at x = 50000")
        << cube << 0 << false << 1.0f << none << QString() << 50000.0f;
    QTest::newRow("cube, isometric, perspective, mm, at x = 100000")
        << cube << 7 << true << 1.0f << none << QString() << 100000.0f;
    QTest::newRow("cube, isometric, parallel, mm, at x = 50000, clipped at 20")
        << cube << 7 << false << 1.0f << 20.0 << QString() << 50000.0f;
    QTest::newRow("cube, front, perspective, mm, moved to x = 100000")
        << cube << 3 << true << 1.0f << none << QStringLiteral("moved") << 100000.0f;
}

// The read-out under the cursor against the face that the camera's own ray through the pixel's
// centre meets first: every coordinate within one unit of the last digit shown, at points across
// each face and on its edges and corners. The ruler picks two of them: its points and the distance
// it shows are as right.
void TestMainWindowScene::hoverReadsTheFaceUnderTheCursor()
{
    QFETCH(QString, model);
    QFETCH(int, viewAngle);
    QFETCH(bool, perspective);
    QFETCH(float, scale);
    QFETCH(double, clipTop);
    QFETCH(QString, option);
    QFETCH(float, offset);
    const bool panelMoves = option.contains(QLatin1String("moved"));
    const FacedModel faced = model == QLatin1String("cube") ? cube(scale, offset) : bracket(scale);
    action("action_Perspective")->setChecked(perspective);
    action("action_Line_Rendering")->setChecked(option.contains(QLatin1String("lines")));
    const bool culled = option.contains(QLatin1String("flipped facets hidden"));
    if (culled)
        action("action_Show_Flipped_Facets")->trigger();
    QCOMPARE(view()->cullsBackFaces(), culled);
    open(panelMoves ? cube(scale).facets : faced.facets);
    if (panelMoves) {
        m_window->on_transformPanel_translate(offset, 0, 0);
        QVERIFY(m_window->d->placement.isTranslation() && !m_window->d->placement.isIdentity());
    }
    if (option.contains(QLatin1String("mirrored in Y"))) {
        auto *panel = m_window->findChild<TransformPanel *>(QStringLiteral("transformPanel"));
        QTest::mouseClick(panel->findChild<QToolButton *>(QStringLiteral("mirrorYToolButton")),
                          Qt::LeftButton);
        QTest::mouseClick(panel->findChild<QToolButton *>(QStringLiteral("applyMirrorToolButton")),
                          Qt::LeftButton);
        QVERIFY(m_window->d->modelMatrix.determinant() < 0);
    }
    if (viewAngle == 0)
        action("action_Top_down_View")->trigger();
    else if (viewAngle == 3)
        action("action_Front_View")->trigger();
    QCOMPARE(view()->perspective(), perspective);
    const bool clipped = !std::isnan(clipTop);
    if (clipped) {
        m_window->findChild<QToolButton *>(QStringLiteral("clipToggle"))->click();
        QCOMPARE(view()->clipDirection(), Clip::FromTop);
        auto *slider = m_window->findChild<QSlider *>(QStringLiteral("clipSlider"));
        const geom::Cuboid &bounds = m_window->d->sceneBounds;
        const double zc = (double(bounds.min().z) + double(bounds.max().z)) / 2;
        slider->setValue(int(std::lround((clipTop - zc) / m_window->d->sceneRadius * 1e9)));
        QVERIFY(std::fabs(view()->clipOffset() - clipTop) < 1e-3 * scale);
    }
    const double keptTop = clipped ? view()->clipOffset() : std::numeric_limits<double>::infinity();
    QVERIFY(saveArtefact(grabView(), rowPicture(QStringLiteral("scene-hover-faces-"))));
    view()->makeCurrent();
    view()->setupProjection();

    // The pixels under points across each face: its middle, near its edges, on its edges and
    // corners.
    QVector<QPoint> pixels;
    for (const Face &face : faced.faces) {
        for (const double u : {0.0, 0.03, 0.15, 0.3, 0.5, 0.7, 0.85, 0.97, 1.0}) {
            for (const double v : {0.0, 0.04, 0.15, 0.3, 0.5, 0.7, 0.85, 0.96, 1.0}) {
                double p[3];
                p[face.axis] = face.value;
                p[(face.axis + 1) % 3] = face.low[0] + u * (face.high[0] - face.low[0]);
                p[(face.axis + 2) % 3] = face.low[1] + v * (face.high[1] - face.low[1]);
                const QPointF window = view()->project(QVector3D(float(p[0]), float(p[1]), float(p[2])));
                const QPoint pixel(int(std::floor(window.x())), int(std::floor(window.y())));
                if (view()->rect().contains(pixel) && !pixels.contains(pixel))
                    pixels << pixel;
            }
        }
    }

    QStatusBar *status = m_window->statusBar();
    QVector<QPair<QPoint, D3>> picked;
    int onModel = 0;
    int offModel = 0;
    for (const QPoint &pixel : pixels) {
        const QPointF centre = QPointF(pixel) + QPointF(0.5, 0.5);
        const std::optional<D3> truth = firstFaceHit(
            faced.faces, cameratest::cameraRay(*view(), centre.x(), centre.y()), keptTop, culled);
        // A centre that a fiftieth of a pixel moves onto another stretch of surface (over an outline,
        // across the clip's cut) may be drawn either way.
        const double pixelSize =
            view()
                ->pixelSizeAt(truth ? QVector3D(float(truth->x), float(truth->y), float(truth->z))
                                    : view()->sceneCenter())
                .x();
        bool tie = false;
        for (const QPointF &nudge :
             {QPointF(0.02, 0), QPointF(-0.02, 0), QPointF(0, 0.02), QPointF(0, -0.02)}) {
            const QPointF moved = centre + nudge;
            const std::optional<D3> other = firstFaceHit(
                faced.faces, cameratest::cameraRay(*view(), moved.x(), moved.y()), keptTop, culled);
            tie |= bool(other) != bool(truth) || (truth && (*other - *truth).length() > 0.5 * pixelSize);
        }
        if (tie)
            continue;
        sendMouse(view(), QEvent::MouseMove, pixel, Qt::NoButton, Qt::NoButton);
        const QString message = status->currentMessage();
        if (!truth) {
            ++offModel;
            QVERIFY2(
                message.isEmpty(),
                qPrintable(QStringLiteral("pixel %1, %2: %3").arg(pixel.x()).arg(pixel.y()).arg(message)));
            continue;
        }
        ++onModel;
        const QVector<ShownNumber> shown = shownCoordinates(message);
        const QString expected = QStringLiteral("pixel %1, %2: %3, expected (%4, %5, %6)")
                                     .arg(pixel.x())
                                     .arg(pixel.y())
                                     .arg(message)
                                     .arg(truth->x, 0, 'g', 9)
                                     .arg(truth->y, 0, 'g', 9)
                                     .arg(truth->z, 0, 'g', 9);
        QVERIFY2(shown.size() == 3, qPrintable(expected));
        for (int k = 0; k < 3; ++k)
            QVERIFY2(showsWithinItsLastDigit(shown[k], (*truth)[k]), qPrintable(expected));
        picked << qMakePair(pixel, *truth);
    }
    QVERIFY2(onModel >= 30, qPrintable(QString::number(onModel)));

    // The ruler from the first point to the last, which lie on different faces.
    QAction *ruler = action("action_Ruler");
    ruler->setChecked(true);
    const QPair<QPoint, D3> &first = picked.first(), &last = picked.last();
    clickAt(view(), first.first);
    clickAt(view(), last.first);
    QVERIFY(saveArtefact(grabView(), rowPicture(QStringLiteral("scene-hover-ruler-"))));
    const QList<const GLWidget::TextLabel *> labels = numberLabels(view());
    QCOMPARE(labels.size(), 1);
    const double distance = (last.second - first.second).length();
    QVERIFY2(
        showsWithinItsLastDigit(shownNumber(labels.first()->text), distance),
        qPrintable(QStringLiteral("%1, expected %2").arg(labels.first()->text).arg(distance, 0, 'g', 9)));
    const MainWindowPrivate *d = m_window->d;
    for (int i = 0; i < 2; ++i) {
        const D3 &expected = i == 0 ? first.second : last.second;
        for (int k = 0; k < 3; ++k) {
            const double value = d->rulerPoints[size_t(i)][size_t(k)];
            QVERIFY2(showsWithinItsLastDigit(shownNumber(measureText(expected[k])), value),
                     qPrintable(QStringLiteral("point %1: %2 for %3")
                                    .arg(i)
                                    .arg(value, 0, 'g', 9)
                                    .arg(expected[k], 0, 'g', 9)));
        }
    }
    Q_UNUSED(offModel)
}

void TestMainWindowScene::layFlatByClickingAFacet_data()
{
    QTest::addColumn<bool>("mirrored");
    QTest::addColumn<float>("scale");
    QTest::newRow("box") << false << 1.0f;
    QTest::newRow("box mirrored in Y") << true << 1.0f;
    // Facets of about 1e-8 square units
    QTest::newRow("box scaled by 1e-4") << false << 1e-4f;
}

void TestMainWindowScene::layFlatByClickingAFacet()
{
    QFETCH(bool, mirrored);
    QFETCH(float, scale);
    open(meshtest::scaled(fixtureBox(), scale));
    auto *panel = m_window->findChild<TransformPanel *>(QStringLiteral("transformPanel"));
    QVERIFY(panel);
    if (mirrored) {
        QTest::mouseClick(panel->findChild<QToolButton *>(QStringLiteral("mirrorYToolButton")),
                          Qt::LeftButton);
        QTest::mouseClick(panel->findChild<QToolButton *>(QStringLiteral("applyMirrorToolButton")),
                          Qt::LeftButton);
    }
    MainWindowPrivate *d = m_window->d;
    QCOMPARE(d->modelMatrix.determinant() < 0, mirrored);
    action("action_Isometric_View")->trigger();
    grabView();

    // The side facing the camera most squarely, other than top and bottom: its facets and the
    // middle of their corners in world space.
    const QMatrix4x4 start = d->modelMatrix;
    const QVector<QVector3D> normals = worldNormals(d->mesh.get(), start);
    const QVector3D towards = -view()->viewDirection();
    QVector3D side;
    for (const QVector3D &n : normals) {
        if (std::fabs(n.z()) < 1e-5f &&
            QVector3D::dotProduct(n, towards) > QVector3D::dotProduct(side, towards))
            side = n;
    }
    QVERIFY2(QVector3D::dotProduct(side, towards) > 0.1f, "no side faces the camera");
    QVector<int> facets;
    QVector3D centre;
    for (int i = 0; i < normals.size(); ++i) {
        if ((normals.at(i) - side).length() > 1e-5f)
            continue;
        facets << i;
        const geom::IndexedFacet &f = d->mesh->indices().at(i);
        for (int corner : {f.a, f.b, f.c}) {
            const geom::Vector3f &v = d->mesh->vertices().at(corner);
            centre += start.map(QVector3D(v.x, v.y, v.z));
        }
    }
    QCOMPARE(facets.size(), 2);
    centre /= 6.0f;
    const QPoint pixel = view()->project(centre, true).toPoint();
    QVERIFY(view()->rect().contains(pixel));

    QToolButton *layFlat = panel->findChild<QToolButton *>(QStringLiteral("rotateFacetDownwardToolButton"));
    QVERIFY(layFlat && layFlat->isEnabled());
    QTest::mouseClick(layFlat, Qt::LeftButton);
    QVERIFY(layFlat->isChecked());
    QUndoStack *stack = d->undoStack;
    const int before = stack->count();
    QTest::mouseMove(view(), pixel);
    QTest::mouseClick(view(), Qt::LeftButton, Qt::NoModifier, pixel);
    const char *variant = mirrored ? "-mirrored" : scale != 1 ? "-scaled" : "";
    QVERIFY(saveArtefact(grabView(), QStringLiteral("scene-lay-flat") + QLatin1String(variant)));

    QVERIFY(!layFlat->isChecked());
    QCOMPARE(stack->count(), before + 1);
    const QVector<QVector3D> turned = worldNormals(d->mesh.get(), d->modelMatrix);
    for (int i : facets)
        QVERIFY2((turned.at(i) - QVector3D(0, 0, -1)).length() < 1e-5f,
                 qPrintable(QStringLiteral("facet %1 faces (%2, %3, %4)")
                                .arg(i)
                                .arg(turned.at(i).x())
                                .arg(turned.at(i).y())
                                .arg(turned.at(i).z())));
    QCOMPARE(d->modelMatrix.determinant() < 0, mirrored);
}

void TestMainWindowScene::layFlatTakesTheFacetShown_data()
{
    QTest::addColumn<int>("viewAngle");
    QTest::addColumn<bool>("culled"); // flipped facets hidden
    // Through the cut the bottom shows from inside: it lies flat already.
    QTest::newRow("seen from the top") << 0 << false;
    // The inside of a wall beyond the cut.
    QTest::newRow("isometric") << 7 << false;
    // The walls' insides are not drawn: the pixel shows the background, and nothing turns.
    QTest::newRow("isometric, flipped facets hidden") << 7 << true;
}

// Lay flat turns the facet that the pixel shows, as the hover reads it: with the box clipped from
// the top at half its height, not the top that the clip cuts away.
void TestMainWindowScene::layFlatTakesTheFacetShown()
{
    QFETCH(int, viewAngle);
    QFETCH(bool, culled);
    const FacedModel faced = cube(1);
    if (culled)
        action("action_Show_Flipped_Facets")->trigger();
    QCOMPARE(view()->cullsBackFaces(), culled);
    open(faced.facets);
    if (viewAngle == 0)
        action("action_Top_down_View")->trigger();
    m_window->findChild<QToolButton *>(QStringLiteral("clipToggle"))->click();
    auto *slider = m_window->findChild<QSlider *>(QStringLiteral("clipSlider"));
    slider->setValue(0);
    QVERIFY(std::fabs(view()->clipOffset() - 15) < 1e-3);
    grabView();
    view()->makeCurrent();
    view()->setupProjection();

    // The pixel: the middle of the view from the top; else under the middle of a wall's kept part
    // that the ray meets first from inside, away from every outline.
    QPoint pixel;
    int face = -1;
    const auto truthAt = [&](const QPoint &p, int *met) {
        return firstFaceHit(faced.faces, cameratest::cameraRay(*view(), p.x() + 0.5, p.y() + 0.5), 15, culled,
                            met);
    };
    if (viewAngle == 0) {
        pixel = QPoint(view()->width() / 2, view()->height() / 2);
        QVERIFY(truthAt(pixel, &face));
    } else {
        for (int i = 0; i < faced.faces.size() && face < 0; ++i) {
            const Face &wall = faced.faces[i];
            if (wall.axis == 2)
                continue;
            double p[3];
            p[wall.axis] = wall.value;
            p[(wall.axis + 1) % 3] = (wall.low[0] + std::min(wall.high[0], 15.0)) / 2;
            p[(wall.axis + 2) % 3] = (wall.low[1] + std::min(wall.high[1], 15.0)) / 2;
            const QPointF window = view()->project(QVector3D(float(p[0]), float(p[1]), float(p[2])));
            const QPoint candidate(int(std::floor(window.x())), int(std::floor(window.y())));
            int met = -1;
            if (view()->rect().contains(candidate) && truthAt(candidate, &met) && met == i &&
                cameratest::cameraRay(*view(), candidate.x() + 0.5, candidate.y() + 0.5)
                            .direction[wall.axis] *
                        wall.outward >
                    0) {
                pixel = candidate;
                face = i;
            }
        }
        if (culled) {
            // The same inside wall, now culled.
            QVERIFY(face < 0);
            pixel = QPoint(view()->width() / 2, view()->height() / 2);
            QVERIFY(!truthAt(pixel, nullptr));
        } else {
            QVERIFY2(face >= 0, "no wall seen from inside");
        }
    }

    MainWindowPrivate *d = m_window->d;
    const QMatrix4x4 start = d->modelMatrix;
    QVector3D outward;
    if (face >= 0) {
        const Face &f = faced.faces[face];
        outward[f.axis] = float(f.outward);
    }
    QVector<int> facets;
    const QVector<QVector3D> normals = worldNormals(d->mesh.get(), start);
    for (int i = 0; i < normals.size(); ++i) {
        if (face >= 0 && (normals.at(i) - outward).length() < 1e-5f)
            facets << i;
    }
    QCOMPARE(facets.isEmpty(), face < 0);

    // The hover reads the face shown.
    sendMouse(view(), QEvent::MouseMove, pixel, Qt::NoButton, Qt::NoButton);
    const QVector<ShownNumber> shown = shownCoordinates(m_window->statusBar()->currentMessage());
    if (face >= 0) {
        QCOMPARE(shown.size(), 3);
        const Face &f = faced.faces[face];
        QVERIFY2(showsWithinItsLastDigit(shown[f.axis], f.value),
                 qPrintable(m_window->statusBar()->currentMessage()));
    } else {
        QVERIFY(shown.isEmpty());
    }

    auto *panel = m_window->findChild<TransformPanel *>(QStringLiteral("transformPanel"));
    QToolButton *layFlat = panel->findChild<QToolButton *>(QStringLiteral("rotateFacetDownwardToolButton"));
    QTest::mouseClick(layFlat, Qt::LeftButton);
    QVERIFY(layFlat->isChecked());
    QUndoStack *stack = d->undoStack;
    const int before = stack->count();
    clickAt(view(), pixel);
    QVERIFY(!layFlat->isChecked());
    QVERIFY(saveArtefact(grabView(), rowPicture(QStringLiteral("scene-lay-flat-clipped-"))));
    const bool down = face >= 0 && faced.faces[face].axis == 2;
    if (face < 0 || down) {
        QCOMPARE(stack->count(), before);
        QCOMPARE(d->modelMatrix, start);
        return;
    }
    QCOMPARE(stack->count(), before + 1);
    const QVector<QVector3D> turned = worldNormals(d->mesh.get(), d->modelMatrix);
    for (int i : facets)
        QVERIFY2((turned.at(i) - QVector3D(0, 0, -1)).length() < 1e-5f,
                 qPrintable(QStringLiteral("facet %1 faces (%2, %3, %4)")
                                .arg(i)
                                .arg(turned.at(i).x())
                                .arg(turned.at(i).y())
                                .arg(turned.at(i).z())));
}

// A depth buffer from before a change that the view has not drawn yet still lies on the model, in
// the bottom seen through the clip's cut; the top, which the clip no longer cuts away, is nearer
// and is what the cursor is over.
void TestMainWindowScene::hoverFindsAFacetNearerThanAStaleDepth()
{
    open(cube(1).facets);
    action("action_Top_down_View")->trigger();
    m_window->findChild<QToolButton *>(QStringLiteral("clipToggle"))->click();
    m_window->findChild<QSlider *>(QStringLiteral("clipSlider"))->setValue(0);
    QVERIFY(std::fabs(view()->clipOffset() - 15) < 1e-3);
    grabView();
    const QPoint pixel(view()->width() / 2, view()->height() / 2);
    sendMouse(view(), QEvent::MouseMove, pixel, Qt::NoButton, Qt::NoButton);
    QVector<ShownNumber> shown = shownCoordinates(m_window->statusBar()->currentMessage());
    QCOMPARE(shown.size(), 3);
    QVERIFY2(showsWithinItsLastDigit(shown[2], 0.0), qPrintable(m_window->statusBar()->currentMessage()));

    // No event is served between the change and the move: the frame, and its depth, stay.
    view()->setClipDirection(Clip::NoClip);
    sendMouse(view(), QEvent::MouseMove, pixel, Qt::NoButton, Qt::NoButton);
    shown = shownCoordinates(m_window->statusBar()->currentMessage());
    QCOMPARE(shown.size(), 3);
    QVERIFY2(showsWithinItsLastDigit(shown[2], 30.0), qPrintable(m_window->statusBar()->currentMessage()));
}

// When the facet locator cannot be built (no memory), the hover shows the depth buffer's point and
// does not try again at every move; lay flat searches every facet and still turns the one shown.
void TestMainWindowScene::pickWithoutTheLocator()
{
    const FacedModel faced = cube(1);
    open(faced.facets);
    action("action_Top_down_View")->trigger();
    grabView();
    MainWindowPrivate *d = m_window->d;
    // The window's own build is joined, and one that runs out of memory takes its place.
    d->locatorBuild.reset();
    d->facetLocator.reset();
    d->locatorWanted = false;
    d->locatorBuild = std::make_unique<geom::BackgroundWork>([] { throw std::bad_alloc(); });

    // The middle of the top face, z = 30.
    const QPoint pixel = view()->project(QVector3D(30, 20, 30)).toPoint();
    for (const QPoint &at : {pixel, pixel + QPoint(7, 3)}) {
        sendMouse(view(), QEvent::MouseMove, at, Qt::NoButton, Qt::NoButton);
        const QVector<double> read = coordinatesOf(m_window->statusBar()->currentMessage());
        QCOMPARE(read.size(), 3);
        QVERIFY2(std::fabs(read[2] - 30) < 0.05, qPrintable(m_window->statusBar()->currentMessage()));
        QVERIFY(d->locatorFailed && !d->locatorBuild && !d->facetLocator);
    }

    // A side wall, seen from the front: its facets lie down.
    action("action_Front_View")->trigger();
    grabView();
    const QPoint wall = view()->project(QVector3D(30, 0, 15)).toPoint();
    QVector<int> facets;
    const QVector<QVector3D> normals = worldNormals(d->mesh.get(), d->modelMatrix);
    for (int i = 0; i < normals.size(); ++i) {
        if ((normals.at(i) - QVector3D(0, -1, 0)).length() < 1e-5f)
            facets << i;
    }
    QCOMPARE(facets.size(), 2);
    auto *panel = m_window->findChild<TransformPanel *>(QStringLiteral("transformPanel"));
    QTest::mouseClick(panel->findChild<QToolButton *>(QStringLiteral("rotateFacetDownwardToolButton")),
                      Qt::LeftButton);
    clickAt(view(), wall);
    QCOMPARE(d->undoStack->count(), 1);
    const QVector<QVector3D> turned = worldNormals(d->mesh.get(), d->modelMatrix);
    for (int i : facets)
        QVERIFY((turned.at(i) - QVector3D(0, 0, -1)).length() < 1e-5f);
}

void TestMainWindowScene::clipToggleCycles()
{
    auto *toggle = m_window->findChild<QToolButton *>(QStringLiteral("clipToggle"));
    QVERIFY(toggle);
    const struct
    {
        const char *clip;
        Clip::Direction direction;
    } cycle[] = {{"Top", Clip::FromTop}, {"Bottom", Clip::FromBottom}, {"None", Clip::NoClip}};
    QCOMPARE(toggle->property("Clip").toString(), QStringLiteral("None"));
    for (const auto &step : cycle) {
        toggle->click();
        QCOMPARE(toggle->property("Clip").toString(), QLatin1String(step.clip));
        QCOMPARE(view()->clipDirection(), step.direction);
    }
    // An unknown state is left alone.
    toggle->setProperty("Clip", QStringLiteral("Slab"));
    toggle->click();
    QCOMPARE(toggle->property("Clip").toString(), QStringLiteral("Slab"));
    QCOMPARE(view()->clipDirection(), Clip::NoClip);
}

void TestMainWindowScene::clipSliderEnds_data()
{
    QTest::addColumn<bool>("withModel");
    QTest::addColumn<double>("scale");
    QTest::newRow("model") << true << 1.0;
    // Three decimals would read -0.000 and 0.005.
    QTest::newRow("model in metres") << true << 1e-3;
    QTest::newRow("no model") << false << 1.0;
}

void TestMainWindowScene::clipSliderEnds()
{
    QFETCH(bool, withModel);
    QFETCH(double, scale);
    if (withModel)
        open(meshtest::scaled(fixtureBox(), float(scale)));
    auto *slider = m_window->findChild<QSlider *>(QStringLiteral("clipSlider"));
    QVERIFY(slider);
    // The box's centre is (0.5, 1, 2.5); no corner is farther from it than the half diagonal.
    const double radius = withModel ? std::sqrt(2.0 * 2.0 + 1.0 * 1.0 + 1.5 * 1.5) * scale : 1.0;
    const double zc = withModel ? 2.5 * scale : 0.0;
    if (withModel)
        QVERIFY(std::fabs(m_window->d->sceneRadius - radius) < 1e-5 * scale);

    slider->setValue(slider->minimum());
    QVERIFY(std::fabs(view()->clipOffset() - (zc - radius)) < 1e-5 * scale);
    const QString low = m_window->statusBar()->currentMessage();
    slider->setValue(slider->maximum());
    QVERIFY(std::fabs(view()->clipOffset() - (zc + radius)) < 1e-5 * scale);
    const QString high = m_window->statusBar()->currentMessage();
    if (withModel) {
        // Four significant digits: within half a unit of the fourth.
        const auto readsAs = [](const QString &text, double value) {
            const double shown = readOutOf(text, QStringLiteral("Clip Z: "));
            return std::fabs(shown - value) <= 5e-4 * std::fabs(value);
        };
        QVERIFY2(readsAs(low, zc - radius), qPrintable(low));
        QVERIFY2(readsAs(high, zc + radius), qPrintable(high));
    } else {
        QVERIFY(low.isEmpty());
        QVERIFY(high.isEmpty());
    }

    // Between the ends the plane moves in units of the radius; from the top the model is cut.
    slider->setValue(0);
    QVERIFY(std::fabs(view()->clipOffset() - zc) < 1e-5);
    if (withModel) {
        m_window->findChild<QToolButton *>(QStringLiteral("clipToggle"))->click();
        QVERIFY(saveArtefact(grabView(), QStringLiteral("scene-clipped-top")));
    }
}

void TestMainWindowScene::openingShowsTheWholeModel_data()
{
    QTest::addColumn<int>("toggles"); // clicks on the clip toggle from "None"
    QTest::addColumn<bool>("flat");
    QTest::newRow("no clip") << 0 << false;
    QTest::newRow("clip from the top") << 1 << false;
    QTest::newRow("clip from the bottom") << 2 << false;
    // No height: the slider's two ends are one value.
    QTest::newRow("flat model, clip from the top") << 1 << true;
    QTest::newRow("flat model, clip from the bottom") << 2 << true;
}

// A model opened while the clip cuts the open one away shows whole: its frame has as many pixels
// of the model as the same model opened without a clip, and the clip plane lies beyond it on the
// side the clip takes away.
void TestMainWindowScene::openingShowsTheWholeModel()
{
    QFETCH(int, toggles);
    QFETCH(bool, flat);
    // The second model lies higher than the first, so that the first one's clip height misses it.
    QVector<geom::Facet> second = flat ? meshtest::sheet(6, 4) : bracket(1).facets;
    for (geom::Facet &f : second) {
        for (geom::Vector3f &corner : f.vertex)
            corner += geom::Vector3f(0, 0, 100);
    }
    const auto modelPixels = [](const QImage &image) {
        int count = 0;
        for (int y = 0; y < image.height(); ++y) {
            const QRgb background = image.pixel(0, y);
            for (int x = 0; x < image.width(); ++x)
                count += colourDistance(image.pixel(x, y), background) > 30;
        }
        return count;
    };
    open(second);
    const QImage whole = grabView();
    const int wholePixels = modelPixels(whole);
    QVERIFY2(wholePixels > 2000, qPrintable(QString::number(wholePixels)));

    open(cube(1).facets);
    auto *toggle = m_window->findChild<QToolButton *>(QStringLiteral("clipToggle"));
    auto *slider = m_window->findChild<QSlider *>(QStringLiteral("clipSlider"));
    for (int i = 0; i < toggles; ++i)
        toggle->click();
    // The plane through the cube's middle, then the cube from the side the clip keeps.
    slider->setValue(0);
    QVERIFY(std::fabs(view()->clipOffset() - 15) < 1e-3);
    QVERIFY(saveArtefact(grabView(), rowPicture(QStringLiteral("scene-open-clipped-before-"))));

    open(second);
    const QImage opened = grabView();
    QVERIFY(saveArtefact(opened, rowPicture(QStringLiteral("scene-open-clipped-"))));
    const int openedPixels = modelPixels(opened);
    QVERIFY2(
        std::abs(openedPixels - wholePixels) <= wholePixels / 100,
        qPrintable(
            QStringLiteral("%1 pixels of the model, %2 without a clip").arg(openedPixels).arg(wholePixels)));
    const Clip::Direction direction = view()->clipDirection();
    QCOMPARE(int(direction), toggles);
    const geom::Cuboid &bounds = m_window->d->sceneBounds;
    if (direction == Clip::FromBottom) {
        QCOMPARE(slider->value(), slider->minimum());
        QVERIFY(view()->clipOffset() <= bounds.min().z);
    } else {
        QCOMPARE(slider->value(), slider->maximum());
        QVERIFY(view()->clipOffset() >= bounds.max().z);
    }
}

void TestMainWindowScene::clipFollowsTheModel_data()
{
    QTest::addColumn<int>("toggles");       // clicks on the clip toggle from "None"
    QTest::addColumn<int>("position");      // the slider at its minimum (-1), maximum (1) or 0
    QTest::addColumn<QString>("transform"); // "up", "down", "turn"
    QTest::addColumn<double>("low");        // the model's z range after the transform
    QTest::addColumn<double>("high");
    // The box 60 x 40 x 30 from the origin; turned a quarter about X its 40 stand upright about
    // its middle, z = 15.
    QTest::newRow("clip from the top, at its top, moved up") << 1 << 1 << "up" << 200.0 << 230.0;
    QTest::newRow("clip from the top, at its top, turned") << 1 << 1 << "turn" << -5.0 << 35.0;
    QTest::newRow("clip from the bottom, at its bottom, moved down") << 2 << -1 << "down" << -200.0 << -170.0;
    QTest::newRow("no clip, at the top, moved up") << 0 << 1 << "up" << 200.0 << 230.0;
    QTest::newRow("clip from the top, through the middle, moved up") << 1 << 0 << "up" << 200.0 << 230.0;
    QTest::newRow("clip from the top, through the middle, turned") << 1 << 0 << "turn" << -5.0 << 35.0;
}

// A slider that keeps the whole model keeps it whole after a transform, its undo and its redo; a
// plane the user put through the model stays at the same share of its height.
void TestMainWindowScene::clipFollowsTheModel()
{
    QFETCH(int, toggles);
    QFETCH(int, position);
    QFETCH(QString, transform);
    QFETCH(double, low);
    QFETCH(double, high);
    open(cube(1).facets);
    auto *toggle = m_window->findChild<QToolButton *>(QStringLiteral("clipToggle"));
    auto *slider = m_window->findChild<QSlider *>(QStringLiteral("clipSlider"));
    for (int i = 0; i < toggles; ++i)
        toggle->click();
    slider->setValue(position < 0 ? slider->minimum() : position > 0 ? slider->maximum() : 0);
    const Clip::Direction direction = view()->clipDirection();
    const auto planeHolds = [&](double bottom, double top) {
        const double offset = view()->clipOffset();
        if (position == 0)
            return std::fabs(offset - (bottom + top) / 2) < 1e-3;
        return direction == Clip::FromBottom ? offset <= bottom : offset >= top;
    };
    QVERIFY(planeHolds(0, 30));

    if (transform == QLatin1String("turn"))
        m_window->on_transformPanel_rotate(90, 1, 0, 0);
    else
        m_window->on_transformPanel_translate(0, 0, transform == QLatin1String("up") ? 200 : -200);
    const geom::Cuboid &bounds = m_window->d->sceneBounds;
    QVERIFY(std::fabs(bounds.min().z - low) < 1e-3 && std::fabs(bounds.max().z - high) < 1e-3);
    QVERIFY2(planeHolds(low, high), qPrintable(QString::number(view()->clipOffset())));
    // The camera stays where it was; the model is brought into view.
    action("action_Zoom_To_All")->trigger();
    const QImage clipped = grabView();
    QVERIFY(saveArtefact(clipped, rowPicture(QStringLiteral("scene-clip-follows-"))));
    QUndoStack *stack = m_window->d->undoStack;
    stack->undo();
    QVERIFY2(planeHolds(0, 30), qPrintable(QString::number(view()->clipOffset())));
    stack->redo();
    QVERIFY2(planeHolds(low, high), qPrintable(QString::number(view()->clipOffset())));

    // Kept whole, the frame is the frame without a clip.
    if (position != 0 && direction != Clip::NoClip) {
        const QImage kept = grabView();
        view()->setClipDirection(Clip::NoClip);
        const QImage whole = grabView();
        QCOMPARE(kept.size(), whole.size());
        // The model's pixels: those unlike the background of their row's right end (the
        // orientation marker lies at the lower left), and those that the clip changed.
        int model = 0;
        int changed = 0;
        for (int y = 0; y < whole.height(); ++y) {
            const QRgb background = whole.pixel(whole.width() - 1, y);
            for (int x = 0; x < whole.width(); ++x) {
                model += colourDistance(whole.pixel(x, y), background) > 30;
                changed += kept.pixel(x, y) != whole.pixel(x, y);
            }
        }
        QVERIFY2(
            model > 10000 && changed <= model / 100,
            qPrintable(
                QStringLiteral("%1 of %2 pixels of the model changed by the clip").arg(changed).arg(model)));
    }
}

int main(int argc, char *argv[])
{
    return widgettest::windowTestMain<TestMainWindowScene>(argc, argv, []() -> std::optional<int> {
        if (!qEnvironmentVariableIsSet(RefusingDisplayChildVariable))
            return std::nullopt;
        return startAndCloseWindow();
    });
}

#include "tst_mainwindowscene.moc"
