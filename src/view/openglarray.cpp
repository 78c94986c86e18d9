/*
 * Records vertices through calls shaped like immediate-mode GL into one interleaved staging
 * buffer, then cuts the recording into chunks of whole primitives and moves them into buffer
 * objects of a GL context. The private record holds the state: idle is count -1, a recording is
 * count ≥ 0 with no chunks (between glBegin and glEnd), and an ended array has chunks. glEnd calls
 * cutChunks and then setContext, which downloads any buffer objects into the staging and uploads
 * the chunks to the new context. A full upload empties the staging, so afterwards at, save and
 * download read back from the buffers. save and load move a small header plus the raw vertex bytes
 * through a QDataStream.
 */
#include "view/openglarray.h"

#include "view/glscope.h"
#include "view/openglarray_p.h"

#include "geom/core/counttext.h"
#include "platform/hugepages.h"

#include <QDataStream>
#include <QIODevice>
#include <QtDebug>
#include <algorithm>
#include <climits>
#include <cstdlib>
#include <cstring>
#include <new>

namespace geom {

namespace {

// Version of the array record that save writes; load also reads version 1.
constexpr qint8 RecordVersion = 2;
// note: a record's vertex bytes are read in pieces of this size, so that the staging grows only
// as far as bytes actually arrive and no count from the stream sizes an allocation by itself.
constexpr qint64 LoadPiece = 16 * 1024 * 1024;

// Sizes of the optional fields of a record, which stride, appendVertices and glDrawArrays all walk
// in the same order: position, normal, colour, edge flag.
constexpr int ColorBytes = 4;
constexpr int EdgeFlagBytes = 1;
constexpr int NormalFloats = 3;

// Vertices per primitive of mode for the chunk cut; 0 when the whole array is one primitive.
int verticesPerPrimitive(GLenum mode)
{
    // Strip, fan, loop and polygon modes fall to the default, so cutChunks treats the whole
    // recording as one primitive and never splits it.
    switch (mode) {
    case GL_POINTS:
        return 1;
    case GL_LINES:
        return 2;
    case GL_TRIANGLES:
        return 3;
    case GL_QUADS:
        return 4;
    default:
        return 0;
    }
}

// Turns a byte offset into the pointer form that the gl*Pointer calls read as an offset into the
// bound buffer object instead of a client address.
const GLvoid *bufferOffset(qint64 offset)
{
    return reinterpret_cast<const GLvoid *>(static_cast<quintptr>(offset));
}

} // namespace

// ---------------------------------------------------------------------------------------------
// The staging buffer

VertexStaging::~VertexStaging()
{
    std::free(m_data);
}

bool VertexStaging::reserve(qint64 bytes)
{
    // A request no larger than the capacity, negative ones included, succeeds without touching the
    // block.
    if (bytes <= m_capacity)
        return true;
    // The size_t check matters where size_t is narrower than 64 bits: a request that is too large
    // fails here instead of being truncated by the cast.
    if (bytes < 0 || quint64(bytes) > quint64(SIZE_MAX))
        return false;
    // realloc keeps the contents on success and leaves the old block untouched on failure, so a
    // false return leaves data, size and capacity as they were.
    void *grown = std::realloc(m_data, size_t(bytes));
    if (!grown)
        return false;
    m_data = static_cast<char *>(grown);
    m_capacity = bytes;
    // note: a mesh's records fill hundreds of MiB at once; in pages of 4 KiB, the faults of their
    // first touch took more time than writing them.
    platform::adviseHugePages(m_data, size_t(bytes));
    return true;
}

bool VertexStaging::grow(qint64 bytes)
{
    if (bytes < 0)
        return false;
    if (bytes > m_capacity) {
        // note: doubling keeps appends amortised constant; when the doubled block cannot be had the
        // exact size may still fit.
        const qint64 doubled = m_capacity > LLONG_MAX / 2 ? LLONG_MAX : m_capacity * 2;
        // Example: with capacity 100 and a request for 150, 200 is tried first and then 150. The
        // size is set only after the capacity is secured.
        if (!reserve(std::max(bytes, doubled)) && !reserve(bytes))
            return false;
    }
    m_size = bytes;
    return true;
}

bool VertexStaging::resize(qint64 bytes)
{
    // The old size is taken before grow so that only the bytes past it are zeroed; shrinking
    // zeroes nothing and keeps the capacity.
    const qint64 old = m_size;
    if (!grow(bytes))
        return false;
    if (bytes > old)
        std::memset(m_data + old, 0, size_t(bytes - old));
    return true;
}

// ---------------------------------------------------------------------------------------------
// The private record

OpenGLArrayPrivate::OpenGLArrayPrivate(QGLContext *ctx)
    : context(ctx)
{}

OpenGLArrayPrivate::~OpenGLArrayPrivate()
{
    // The buffers are destroyed in their own context, so dropping the last handle may switch the
    // current context.
    releaseChunks();
}

int OpenGLArrayPrivate::stride() const
{
    // Example: 3-float positions with normal and colour on give 12 + 12 + 4 = 28 bytes; turning
    // the edge flag on makes 29.
    int bytes = int(sizeof(GLfloat)) * vertexSize();
    if (attributes & OpenGLArray::NormalOn)
        bytes += int(sizeof(GLfloat)) * NormalFloats;
    if (attributes & OpenGLArray::ColorOn)
        bytes += ColorBytes;
    if (attributes & OpenGLArray::EdgeFlagOn)
        bytes += EdgeFlagBytes;
    return bytes;
}

bool OpenGLArrayPrivate::anyBuffer() const
{
    for (const OpenGLArrayChunk &chunk : chunks) {
        if (chunk.buffer.isCreated())
            return true;
    }
    return false;
}

void OpenGLArrayPrivate::makeOwnContextCurrent() const
{
    // note: a buffer object is only created while its context lives (the context group invalidates
    // it when the context goes), so testing the buffers first keeps a stale context pointer from
    // being touched.
    if (!context || !anyBuffer())
        return;
    const QGLContext *current = QGLContext::currentContext();
    // Another context is made current only when the current one neither is the own context nor
    // shares with it, because sharing contexts see the same buffer objects.
    if (current != context && (!current || !QGLContext::areSharing(current, context)))
        context->makeCurrent();
}

void OpenGLArrayPrivate::releaseChunks()
{
    makeOwnContextCurrent();
    for (OpenGLArrayChunk &chunk : chunks)
        chunk.buffer.destroy();
    // The staging is not touched here; callers that need the vertex bytes gone empty it
    // themselves.
    chunks.clear();
}

char *OpenGLArrayPrivate::growRecords(int n, int size)
{
    // Only the first growth of a recording fixes the vertex size; later calls keep it, whatever
    // size they pass.
    if (vertexSize() == 0)
        attributes = quint16((attributes & ~OpenGLArray::VertexSizeMask) | size);
    // count is an int, so the new total is checked in 64 bits before it is added.
    if (qint64(count) + n > INT_MAX)
        return nullptr;
    const qint64 start = qint64(count) * stride();
    // grow leaves the new bytes unwritten; when it fails, count is left unchanged.
    if (!staging.grow(start + qint64(n) * stride()))
        return nullptr;
    count += n;
    return staging.data() + start;
}

void OpenGLArrayPrivate::cutChunks()
{
    const qint64 bytes = byteSize();
    const int perPrimitive = verticesPerPrimitive(mode);
    const qint64 unit = qint64(stride()) * (perPrimitive > 0 ? perPrimitive : count);
    // Example: GL_TRIANGLES with stride 28 gives a unit of 84, and with 64 MiB (67108864 bytes)
    // the piece is 798915 * 84 = 67108860 bytes, the largest run of whole triangles that fits. For
    // modes with 0 per primitive the unit is the whole array, so a single chunk results. A
    // chunkSize of 0 gives one primitive per chunk.
    const qint64 piece = unit > 0 ? std::max(unit, qint64(chunkSize)) / unit * unit : bytes;
    // The last chunk takes the remainder; a byteSize of zero creates no chunk at all.
    for (qint64 offset = 0; offset < bytes; offset += piece) {
        OpenGLArrayChunk chunk;
        chunk.offset = offset;
        chunk.bytes = std::min(piece, bytes - offset);
        // Every chunk starts with inClient true and no buffer object; upload creates the buffers.
        chunk.buffer.setUsagePattern(QGLBuffer::StaticCopy);
        chunks.append(chunk);
    }
}

void OpenGLArrayPrivate::drainErrors() const
{
    // Pending errors are read and dropped so that the next check sees only errors raised by the
    // operation that follows.
    if (checkErrors)
        QGL::glErrors();
}

void OpenGLArrayPrivate::reportErrors(const char *what, int chunk) const
{
    if (!checkErrors)
        return;
    // GL errors carry no chunk, so every pending error is attributed to the chunk the caller
    // names.
    const QStringList errors = QGL::glErrors();
    for (const QString &error : errors)
        qCritical("OpenGLArray[ %p ].chunks[ %d ].%s error %s", static_cast<const void *>(this), chunk, what,
                  qPrintable(error));
}

bool OpenGLArrayPrivate::download()
{
    // The staging is shorter than byteSize only after a full upload emptied it; it is then grown
    // back, zero-filled, so that each chunk reads into its own offset.
    const bool readBack = staging.size() < byteSize();
    if (readBack && !staging.resize(byteSize())) {
        // Nothing is touched: the data stay in their buffer objects.
        qCritical("OpenGLArray[ %p ].setContext no memory for %lld %s", static_cast<const void *>(this),
                  byteSize(), byCount(byteSize(), "byte", "bytes"));
        return false;
    }
    makeOwnContextCurrent();
    bool ok = true;
    for (int i = 0; i < chunks.size(); ++i) {
        OpenGLArrayChunk &chunk = chunks[i];
        if (!chunk.buffer.isCreated()) {
            // A buffer gone with its context took the only copy of the chunk.
            if (!chunk.inClient)
                ok = false;
            continue;
        }
        // A chunk still held in client memory needs no read-back; only its buffer copy is
        // destroyed below.
        if (!chunk.inClient) {
            drainErrors();
            QGL::BufferBinder binder(&chunk.buffer);
            // A failed bind or read still lets the buffer be destroyed below, leaving inClient
            // false, so that chunk's bytes are lost and glDrawArrays skips it.
            if (binder.buffer() && chunk.buffer.read(0, staging.data() + chunk.offset, int(chunk.bytes)))
                chunk.inClient = true;
            else
                ok = false;
        }
        chunk.buffer.destroy();
        reportErrors("destroy()", i);
    }
    return ok;
}

void OpenGLArrayPrivate::upload()
{
    // Unlike makeOwnContextCurrent this does not test for existing buffers, since it is about to
    // create them; both callers pass only a non-null context.
    const QGLContext *current = QGLContext::currentContext();
    if (current != context && (!current || !QGLContext::areSharing(current, context)))
        context->makeCurrent();
    drainErrors();
    bool all = true;
    for (int i = 0; i < chunks.size(); ++i) {
        OpenGLArrayChunk &chunk = chunks[i];
        // A chunk whose bytes are not in client memory has nothing to upload, and QGLBuffer sizes
        // are int, so a chunk above INT_MAX bytes stays in client memory.
        bool ok = chunk.inClient && chunk.bytes <= INT_MAX && chunk.buffer.create();
        if (ok) {
            QGL::BufferBinder binder(&chunk.buffer);
            ok = binder.buffer() != nullptr;
            if (ok) {
                chunk.buffer.allocate(staging.data() + chunk.offset, int(chunk.bytes));
                // With checkErrors off, only the size test below detects a failed allocate.
                if (checkErrors && glGetError() != GL_NO_ERROR)
                    ok = false;
                if (chunk.buffer.size() < chunk.bytes)
                    ok = false;
            }
        }
        // A failed chunk loses its buffer but keeps its staging bytes, and the remaining chunks
        // are still uploaded.
        if (!ok) {
            chunk.buffer.destroy();
            reportErrors("create()", i);
            all = false;
        }
    }
    // On a partial failure every byte stays in the staging and inClient stays true, so drawing
    // uses a buffer where one exists and the staging elsewhere.
    if (!all)
        return;
    // empty keeps the capacity, so a later download or recording reuses the same block.
    staging.empty();
    for (OpenGLArrayChunk &chunk : chunks)
        chunk.inClient = false;
}

// ---------------------------------------------------------------------------------------------
// The handle

OpenGLArray::OpenGLArray(QGLContext *context)
    : d(new OpenGLArrayPrivate(context))
{}

OpenGLArray::OpenGLArray(const OpenGLArray &other) = default;
OpenGLArray &OpenGLArray::operator=(const OpenGLArray &other) = default;
OpenGLArray::~OpenGLArray() = default;

bool OpenGLArray::glBegin(GLenum mode)
{
    // count ≥ 0 with no chunks is an open recording; an ended array has chunks and an idle one has
    // count -1, so both may start a new recording.
    if ((d->count >= 0 && d->chunks.isEmpty()) || mode > GL_POLYGON)
        return false;
    // The buffers and the staging are both released so the new recording starts at offset 0; the
    // mode is kept in a byte, which GL_POLYGON fits.
    d->releaseChunks();
    d->staging.empty();
    d->mode = quint8(mode);
    d->count = 0;
    return true;
}

namespace {

// True when a setter may switch a field: no vertex of an open recording was emitted yet.
bool maySwitch(const OpenGLArrayPrivate &d)
{
    // Switching is refused only when there are no chunks and count > 0; idle, freshly begun and
    // ended arrays all allow it.
    return !(d.chunks.isEmpty() && d.count > 0);
}

} // namespace

void OpenGLArray::glNormal3fv(const GLfloat *n)
{
    const bool on = d->attributes & NormalOn;
    // Only switching the field on or off is checked; a new value for a field that stays on passes,
    // and the vertices that follow take it.
    if (on != (n != nullptr) && !maySwitch(*d)) {
        qCritical("OpenGLArray.glNormal3fv cannot toggle normal after a vertex is emitted");
        return;
    }
    if (n) {
        std::memcpy(d->normal, n, sizeof d->normal);
        d->attributes |= NormalOn;
    } else {
        d->attributes &= ~NormalOn;
    }
}

void OpenGLArray::glColor4ubv(const GLubyte *c)
{
    const bool on = d->attributes & ColorOn;
    if (on != (c != nullptr) && !maySwitch(*d)) {
        qCritical("OpenGLArray.glColor4ubv cannot toggle colour after a vertex is emitted");
        return;
    }
    if (c) {
        std::memcpy(d->color, c, sizeof d->color);
        d->attributes |= ColorOn;
    } else {
        d->attributes &= ~ColorOn;
    }
}

void OpenGLArray::glEdgeFlag(GLboolean flag)
{
    const bool on = d->attributes & EdgeFlagOn;
    // Values other than GL_FALSE and GL_TRUE work as the off switch, as a null pointer does for
    // the other setters.
    const bool valid = flag == GL_FALSE || flag == GL_TRUE;
    if (on != valid && !maySwitch(*d)) {
        qCritical("OpenGLArray.glEdgeFlag cannot toggle edge flag after a vertex is emitted");
        return;
    }
    if (valid) {
        d->edgeFlag = flag;
        d->attributes |= EdgeFlagOn;
    } else {
        d->attributes &= ~EdgeFlagOn;
    }
}

int OpenGLArray::appendVertices(const GLfloat *v, int n, int size)
{
    // Vertices are taken only during an open recording: idle has count -1, and an ended array has
    // chunks.
    if (d->count < 0 || !d->chunks.isEmpty())
        return -2;
    if (n < 1 || !v)
        return 0;
    // Every byte of the new records is written below, so the staging grows without zero-filling.
    char *out = d->growRecords(n, size);
    if (!out)
        return -1;
    // note: the size is fixed per array; a call of another arity writes its first floats and leaves
    // the rest of the position zero, so the layout never changes under the recorded vertices.
    const int vertexFloats = d->vertexSize();
    // Example: after a first glVertex3fv, a glVertex2fv copies x and y and leaves z zero, while a
    // glVertex4fv copies x, y and z and drops w.
    const int given = std::min(size, vertexFloats);
    const bool normal = d->attributes & NormalOn;
    const bool color = d->attributes & ColorOn;
    const bool edgeFlag = d->attributes & EdgeFlagOn;
    // The input steps by the call's own arity and the output by the record's stride, writing the
    // fields in the order that stride counts them.
    for (int i = 0; i < n; ++i, v += size) {
        GLfloat position[4] = {0, 0, 0, 0};
        std::memcpy(position, v, sizeof(GLfloat) * size_t(given));
        std::memcpy(out, position, sizeof(GLfloat) * size_t(vertexFloats));
        out += sizeof(GLfloat) * vertexFloats;
        if (normal) {
            std::memcpy(out, d->normal, sizeof d->normal);
            out += sizeof d->normal;
        }
        if (color) {
            std::memcpy(out, d->color, sizeof d->color);
            out += sizeof d->color;
        }
        if (edgeFlag)
            *out++ = char(d->edgeFlag);
    }
    return n;
}

char *OpenGLArray::appendRecords(int n)
{
    // The same checks as appendVertices, except that n < 1 gives null instead of 0.
    if (d->count < 0 || !d->chunks.isEmpty() || n < 1)
        return nullptr;
    // The size 3 takes effect only when no vertex has been recorded yet; otherwise the records
    // follow the size already fixed.
    return d->growRecords(n, 3);
}

int OpenGLArray::glVertex2fv(const GLfloat *v, int n)
{
    return appendVertices(v, n, 2);
}

int OpenGLArray::glVertex3fv(const GLfloat *v, int n)
{
    return appendVertices(v, n, 3);
}

int OpenGLArray::glVertex4fv(const GLfloat *v, int n)
{
    return appendVertices(v, n, 4);
}

int OpenGLArray::glVertex2dv(const GLdouble *v, int n)
{
    // A call with nothing to append answers as appendVertices would: -2 without an open recording,
    // 0 with one. Valid input leaves that check to appendVertices after conversion.
    if (n < 1 || !v)
        return d->count < 0 || !d->chunks.isEmpty() ? -2 : 0;
    QVector<GLfloat> floats;
    // A QVector that cannot grow throws; that failure maps to -1, like a staging that cannot grow.
    try {
        floats.resize(2 * n);
    } catch (const std::bad_alloc &) {
        return -1;
    }
    for (int i = 0; i < 2 * n; ++i)
        floats[i] = GLfloat(v[i]);
    return appendVertices(floats.constData(), n, 2);
}

bool OpenGLArray::glEnd()
{
    if (d->count < 0 || !d->chunks.isEmpty())
        return false;
    // An empty recording makes no chunks and goes straight back to idle.
    if (d->count == 0) {
        d->count = -1;
        return true;
    }
    d->cutChunks();
    if (!d->context)
        return true;
    // The context is cleared first so that setContext does not take its equality shortcut. With
    // every chunk in client memory, download only checks the chunks, and upload then fills the
    // buffers.
    QGLContext *ctx = d->context;
    d->context = nullptr;
    return setContext(ctx);
}

void OpenGLArray::glDrawArrays(GLenum mode, int first, int count) const
{
    if (d->count >= 0 && d->chunks.isEmpty()) {
        qCritical("OpenGLArray.glDrawArrays called within glBegin and glEnd");
        return;
    }
    if (count < 1 || d->chunks.isEmpty())
        return;
    d->makeOwnContextCurrent();
    const qint64 stride = d->stride();
    const qint64 end = qint64(first) + count;
    const void *self = d.data();
    for (int i = 0; i < d->chunks.size(); ++i) {
        OpenGLArrayChunk &chunk = d->chunks[i];
        // s is the chunk's first vertex and n its vertex count. Example: a chunk holding vertices
        // [100, 200) with first 150 and count 100 gives from 150 and to 200, so 50 vertices are
        // drawn from index 50 within the chunk, because the pointers start at the chunk's first
        // record.
        const qint64 s = chunk.offset / stride;
        const qint64 n = chunk.bytes / stride;
        if (s + n <= first || s >= end)
            continue;
        const char *base = nullptr;
        bool bound = false;
        if (chunk.buffer.isCreated()) {
            bound = chunk.buffer.bind();
            if (!bound) {
                // A buffer that will not bind can still be drawn from the staging when the staging
                // holds the chunk, as it does after a partial upload.
                if (chunk.inClient) {
                    base = d->staging.data() + chunk.offset;
                    qWarning("OpenGLArray[ %p ].chunks[ %d ].bind() failed, using data %p", self, i,
                             static_cast<const void *>(base));
                } else {
                    qCritical("OpenGLArray[ %p ].chunks[ %d ].bind() failed, skipping", self, i);
                    continue;
                }
            }
        } else if (chunk.inClient) {
            base = d->staging.data() + chunk.offset;
        } else {
            qCritical("OpenGLArray[ %p ].chunks[ %d ].data is null", self, i);
            continue;
        }
        // When bound, the pointers are offsets into the buffer object from 0; otherwise they are
        // addresses in the staging. Each field advances p by its own size.
        const char *p = bound ? static_cast<const char *>(bufferOffset(0)) : base;
        const int vertexSize = d->vertexSize();
        ::glVertexPointer(vertexSize, GL_FLOAT, GLsizei(stride), p);
        p += sizeof(GLfloat) * vertexSize;
        if (d->attributes & NormalOn) {
            ::glNormalPointer(GL_FLOAT, GLsizei(stride), p);
            p += sizeof(GLfloat) * NormalFloats;
        }
        if (d->attributes & ColorOn) {
            ::glColorPointer(ColorBytes, GL_UNSIGNED_BYTE, GLsizei(stride), p);
            p += ColorBytes;
        }
        if (d->attributes & EdgeFlagOn)
            ::glEdgeFlagPointer(GLsizei(stride), p);
        const qint64 from = std::max(qint64(first), s);
        const qint64 to = std::min(end, s + n);
        ::glDrawArrays(mode, GLint(from - s), GLsizei(to - from));
        // Releasing after every chunk leaves no buffer bound, so the client-memory pointers of a
        // later chunk are not read as buffer offsets.
        if (bound)
            chunk.buffer.release();
    }
}

void OpenGLArray::enableClientStates() const
{
    ::glEnableClientState(GL_VERTEX_ARRAY);
    // This and disableClientStates both read the current bits, so a field switched between the two
    // calls leaves its array enabled or disabled.
    if (d->attributes & NormalOn)
        ::glEnableClientState(GL_NORMAL_ARRAY);
    if (d->attributes & ColorOn)
        ::glEnableClientState(GL_COLOR_ARRAY);
    if (d->attributes & EdgeFlagOn)
        ::glEnableClientState(GL_EDGE_FLAG_ARRAY);
}

void OpenGLArray::disableClientStates() const
{
    ::glDisableClientState(GL_VERTEX_ARRAY);
    if (d->attributes & NormalOn)
        ::glDisableClientState(GL_NORMAL_ARRAY);
    if (d->attributes & ColorOn)
        ::glDisableClientState(GL_COLOR_ARRAY);
    if (d->attributes & EdgeFlagOn)
        ::glDisableClientState(GL_EDGE_FLAG_ARRAY);
}

bool OpenGLArray::setContext(QGLContext *ctx)
{
    if (ctx == d->context)
        return true;
    // With no chunks (idle or recording) nothing lives on a GPU, so the context is only remembered
    // and glEnd uploads to it.
    if (d->chunks.isEmpty()) {
        d->context = ctx;
        return true;
    }
    const bool ok = d->download();
    // False here means the staging could not be grown; download then changed nothing, so the old
    // context stays. A read-back that fails after the growth still switches the context and
    // returns false.
    if (!ok && d->staging.size() < d->byteSize())
        return false;
    d->context = ctx;
    // For a null context, download has already destroyed the buffers and the data stay in client
    // memory.
    if (ctx)
        d->upload();
    return ok;
}

QGLContext *OpenGLArray::context() const
{
    return d->context;
}

int OpenGLArray::count() const
{
    // count is -1 while idle, and this hides the -1.
    return qMax(d->count, 0);
}

GLenum OpenGLArray::mode() const
{
    return d->mode;
}

int OpenGLArray::stride() const
{
    return d->stride();
}

qint64 OpenGLArray::byteSize() const
{
    return d->byteSize();
}

int OpenGLArray::attributes() const
{
    return d->attributes;
}

int OpenGLArray::chunkSize() const
{
    return d->chunkSize;
}

void OpenGLArray::setChunkSize(int bytes)
{
    // Zero is kept, and cutChunks then makes each chunk exactly one primitive.
    d->chunkSize = bytes < 0 ? DefaultChunkSize : bytes;
}

bool OpenGLArray::checkErrors() const
{
    return d->checkErrors;
}

void OpenGLArray::setCheckErrors(bool on)
{
    d->checkErrors = on;
}

QVector<qint64> OpenGLArray::chunkByteSizes() const
{
    QVector<qint64> sizes;
    for (const OpenGLArrayChunk &chunk : d->chunks)
        sizes.append(chunk.bytes);
    return sizes;
}

bool OpenGLArray::reserve(qint64 bytes)
{
    return d->staging.reserve(bytes);
}

qint64 OpenGLArray::reservedSize() const
{
    return d->staging.capacity();
}

QVector4D OpenGLArray::at(int index) const
{
    float xyzw[4] = {0, 0, 0, 0};
    if (index < 0 || index >= d->count)
        return QVector4D();
    const int stride = d->stride();
    const qint64 offset = qint64(index) * stride;
    const size_t bytes = sizeof(GLfloat) * size_t(d->vertexSize());
    // Chunks are searched by byte offset. A recording still open has no chunks, so it is read from
    // the staging.
    int chunkIndex = -1;
    for (int i = 0; i < d->chunks.size(); ++i) {
        const OpenGLArrayChunk &chunk = d->chunks.at(i);
        if (offset >= chunk.offset && offset < chunk.offset + chunk.bytes) {
            chunkIndex = i;
            break;
        }
    }
    if (chunkIndex < 0 || d->chunks.at(chunkIndex).inClient) {
        // When the staging does not hold the bytes, the position stays zero and nothing is read
        // past the staging.
        if (offset + qint64(bytes) <= d->staging.size())
            std::memcpy(xyzw, d->staging.data() + offset, bytes);
        return QVector4D(xyzw[0], xyzw[1], xyzw[2], xyzw[3]);
    }
    OpenGLArrayChunk &chunk = d->chunks[chunkIndex];
    const qint64 within = offset - chunk.offset;
    // The same context switch as makeOwnContextCurrent, applied only to this chunk's buffer.
    if (d->context && chunk.buffer.isCreated()) {
        const QGLContext *current = QGLContext::currentContext();
        if (current != d->context && (!current || !QGLContext::areSharing(current, d->context)))
            d->context->makeCurrent();
    }
    QGL::BufferBinder binder(&chunk.buffer);
    // The index in the message is counted from the chunk's first vertex.
    if (!binder.buffer() || !chunk.buffer.read(int(within), xyzw, int(bytes)))
        qCritical("OpenGLArray[ %p ].at( %d ) failed QGLBuffer.read", static_cast<const void *>(d.data()),
                  int(within / stride));
    return QVector4D(xyzw[0], xyzw[1], xyzw[2], xyzw[3]);
}

QVector4D OpenGLArray::first() const
{
    return at(0);
}

QVector4D OpenGLArray::last() const
{
    // For an empty array count() - 1 is -1, which at answers with zero.
    return at(count() - 1);
}

void OpenGLArray::clear()
{
    d->releaseChunks();
    d->staging.empty();
    // Only the bits and the count are reset; the current normal, colour and edge flag values, the
    // mode, the chunk size and the context remain.
    d->count = -1;
    d->attributes = 0;
}

bool OpenGLArray::save(QDataStream &stream) const
{
    if (stream.status() != QDataStream::Ok)
        return false;
    // The header holds version, mode, attributes and count as qint8, qint8, qint16 and qint32.
    // Version 2 writes no byte total, because load derives it from count and stride.
    stream << qint8(RecordVersion) << qint8(d->mode) << qint16(d->attributes) << qint32(d->count);
    QIODevice *device = stream.device();
    // Without a device only the header can be written, and the result is the stream status.
    if (stream.status() != QDataStream::Ok || !device)
        return stream.status() == QDataStream::Ok;
    // A staging that holds every byte (recording open, no context, or a failed upload) is written
    // in one piece.
    if (d->staging.size() >= d->byteSize()) {
        const qint64 bytes = d->byteSize();
        if (bytes > 0 && device->write(d->staging.data(), bytes) != bytes)
            stream.setStatus(QDataStream::WriteFailed);
        return stream.status() == QDataStream::Ok;
    }
    // Otherwise the data live on the GPU, and each chunk's buffer is mapped read-only in vertex
    // order, so the bytes come out in the same order as from the staging.
    d->makeOwnContextCurrent();
    // The loop stops at the first failed chunk, because the stream status is then no longer Ok.
    for (int i = 0; i < d->chunks.size() && stream.status() == QDataStream::Ok; ++i) {
        OpenGLArrayChunk &chunk = d->chunks[i];
        d->drainErrors();
        QGL::ReadOnlyBufferMapper mapper(&chunk.buffer);
        const char *data = static_cast<const char *>(mapper.address());
        if (!data || device->write(data, chunk.bytes) != chunk.bytes) {
            stream.setStatus(QDataStream::WriteFailed);
            if (d->checkErrors) {
                const QStringList errors = QGL::glErrors();
                for (const QString &error : errors)
                    qCritical("OpenGLArray[ %p ].save( %p ).chunks[ %d ] OpenGL error %s",
                              static_cast<const void *>(d.data()), static_cast<const void *>(&stream), i,
                              qPrintable(error));
            }
        }
    }
    return stream.status() == QDataStream::Ok;
}

bool OpenGLArray::load(QDataStream &stream)
{
    if (stream.status() != QDataStream::Ok)
        return false;
    qint8 version = 0;
    qint8 mode = 0;
    qint16 attributes = 0;
    qint32 count = 0;
    stream >> version;
    if (stream.status() != QDataStream::Ok)
        return false;
    if (version != 1 && version != RecordVersion) {
        stream.setStatus(QDataStream::ReadCorruptData);
        return false;
    }
    stream >> mode >> attributes >> count;
    qint64 declared = -1;
    // Version 1 carries a qint64 byte total after the count, which must equal count * stride.
    if (version == 1)
        stream >> declared;
    if (stream.status() != QDataStream::Ok)
        return false;

    // The fresh record takes the old record's context but the default chunk size and error
    // checking. d is swapped only after every byte has arrived, so a failure leaves this handle
    // and its copies on the old record.
    QExplicitlySharedDataPointer<OpenGLArrayPrivate> record(new OpenGLArrayPrivate(d->context));
    record->attributes = quint16(attributes);
    record->mode = quint8(mode);
    record->count = count;
    const int vertexSize = record->vertexSize();
    // ColorOn spans two bits, and a value with only one of them set is rejected.
    const int colorBits = attributes & ColorOn;
    // Rejected headers include a vertex size of 1 or 5 to 7, unknown attribute bits, a count below
    // -1, and vertices with no vertex size.
    const bool wellFormed = quint8(mode) <= GL_POLYGON &&
                            (attributes & ~(VertexSizeMask | NormalOn | ColorOn | EdgeFlagOn)) == 0 &&
                            (colorBits == 0 || colorBits == ColorOn) &&
                            (vertexSize == 0 || (vertexSize >= 2 && vertexSize <= 4)) && count >= -1 &&
                            !(count > 0 && vertexSize == 0);
    const qint64 bytes = record->byteSize();
    if (!wellFormed || (version == 1 && declared != bytes)) {
        stream.setStatus(QDataStream::ReadCorruptData);
        return false;
    }
    // Idle and empty records return here without replacing d, so loading one leaves the array as
    // it was.
    if (bytes <= 0)
        return true;
    QIODevice *device = stream.device();
    while (record->staging.size() < bytes) {
        const qint64 at = record->staging.size();
        // Example: 40 MiB of vertex bytes arrive as reads of 16, 16 and 8 MiB.
        const qint64 piece = std::min(LoadPiece, bytes - at);
        if (!record->staging.resize(at + piece)) {
            qCritical("OpenGLArray.load no memory for %lld %s", bytes, byCount(bytes, "byte", "bytes"));
            stream.setStatus(QDataStream::ReadCorruptData);
            return false;
        }
        if (!device || device->read(record->staging.data() + at, piece) != piece) {
            stream.setStatus(QDataStream::ReadPastEnd);
            return false;
        }
    }
    d = record;
    // The context is cleared first for the same reason as in glEnd, and the chunks are cut with
    // the fresh record's default chunk size.
    QGLContext *ctx = d->context;
    d->context = nullptr;
    d->cutChunks();
    if (ctx)
        setContext(ctx);
    return stream.status() == QDataStream::Ok;
}

} // namespace geom
