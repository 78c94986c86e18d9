/*
 * Decodes a file of gzip members, or passes content without a gzip header through unchanged, for
 * GZipReader. restart() decides between plain and gzip content once per pass, from the first two
 * bytes of the file. produce() is the one place bytes are made, through copyPlain() or through
 * inflate over the input buffer that fill() keeps topped up with positioned reads. read(),
 * readLine(), atEnd(), unread() and seek() sit on top of it and share the output buffer, whose
 * unread span runs from m_outBegin to m_outEnd. Each member gets its own inflateReset. When a
 * member ends, the next call decides between another member, zero padding, a clean end and damage.
 */
#include "io/gzipreader.h"

#include <zlib.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <unistd.h>

namespace {

constexpr unsigned char GzipMagic0 = 0x1f;
constexpr unsigned char GzipMagic1 = 0x8b;
// gzip header parsing and decoding (15 window bits plus 16).
constexpr int GzipWindowBits = 15 + 16;
// zlib counts in unsigned ints; larger requests go in pieces.
constexpr qint64 MaximumPiece = qint64(1) << 30;

} // namespace

struct GZipReader::Stream
{
    z_stream z{};
    // Records whether inflateInit2 succeeded. The destructor ends the stream only in that case,
    // and without it restart() fails every pass.
    bool ready = false;
};

// Input holds bufferSize bytes and output twice that, so a bufferSize of 4096 gives 4096 and 8192.
// The output size is also the request size at which read() starts inflating straight into the
// caller's memory.
GZipReader::GZipReader(int fd, int bufferSize)
    : m_fd(fd)
    , m_stream(new Stream)
    , m_inSize(std::size_t(bufferSize))
    , m_outSize(2 * std::size_t(bufferSize))
{
    m_in.reset(new char[m_inSize]);
    m_out.reset(new char[m_outSize]);
    m_stream->ready = inflateInit2(&m_stream->z, GzipWindowBits) == Z_OK;
    restart();
}

GZipReader::~GZipReader()
{
    if (m_stream->ready)
        inflateEnd(&m_stream->z);
}

// Starts a pass from the first byte of the file. Every counter and flag goes back and the message
// is cleared, so a seek out of a damaged state can succeed. Input is then read until two bytes are
// there or the file ends; an empty or one-byte file counts as plain.
void GZipReader::restart()
{
    z_stream &z = m_stream->z;
    z.next_in = reinterpret_cast<Bytef *>(m_in.get());
    z.avail_in = 0;
    m_outBegin = m_outEnd = 0;
    m_fileRead = 0;
    m_produced = 0;
    m_fileEnd = false;
    m_inMember = false;
    m_state = Reading;
    m_message.clear();
    if (!m_stream->ready) {
        fail(QStringLiteral("out of memory"));
        return;
    }
    // As zlib decides: content that does not begin with the two bytes of a gzip header is plain.
    while (z.avail_in < 2 && !m_fileEnd) {
        if (!fill())
            return;
    }
    m_direct = !atMemberStart();
}

bool GZipReader::atMemberStart() const
{
    const z_stream &z = m_stream->z;
    const auto *in = reinterpret_cast<const unsigned char *>(z.next_in);
    return z.avail_in >= 2 && in[0] == GzipMagic0 && in[1] == GzipMagic1;
}

qint64 GZipReader::compressedPosition() const
{
    // Example: 8192 bytes read from the file with 300 still unconsumed in the input buffer give
    // 7892.
    return m_fileRead - qint64(m_stream->z.avail_in);
}

void GZipReader::fail(const QString &message)
{
    m_state = Damaged;
    m_message = message;
}

bool GZipReader::fill()
{
    z_stream &z = m_stream->z;
    // Unread input moves to the front of the buffer, so the read below appends behind it without a
    // gap.
    if (z.avail_in > 0 && reinterpret_cast<char *>(z.next_in) != m_in.get())
        std::memmove(m_in.get(), z.next_in, z.avail_in);
    z.next_in = reinterpret_cast<Bytef *>(m_in.get());
    // Nothing is read when the file has already ended or the buffer is full, yet true is returned;
    // callers judge progress by avail_in.
    if (m_fileEnd || z.avail_in == m_inSize)
        return true;
    // note: one read per call keeps the input buffer's refill as cheap as zlib's own.
    ssize_t n;
    do {
        // pread at m_fileRead continues behind everything read so far without using the
        // descriptor's offset. A read interrupted by a signal is repeated.
        n = ::pread(m_fd, m_in.get() + z.avail_in, m_inSize - z.avail_in, off_t(m_fileRead));
    } while (n < 0 && errno == EINTR);
    if (n < 0) {
        fail(qt_error_string(errno));
        return false;
    }
    // Only a read of zero bytes marks the end; a short read just adds what came.
    m_fileEnd = n == 0;
    z.avail_in += uInt(n);
    m_fileRead += n;
    return true;
}

qint64 GZipReader::copyPlain(char *data, qint64 n)
{
    z_stream &z = m_stream->z;
    qint64 got = 0;
    while (got < n) {
        if (z.avail_in == 0) {
            if (m_fileEnd || !fill())
                break;
            if (z.avail_in == 0)
                break;
        }
        const qint64 piece = std::min<qint64>(n - got, z.avail_in);
        std::memcpy(data + got, z.next_in, std::size_t(piece));
        z.next_in += piece;
        z.avail_in -= uInt(piece);
        got += piece;
    }
    // Ended is set only by a call that copies nothing. The last bytes therefore come back with
    // their count, and the call after that returns 0.
    if (got == 0 && m_state == Reading && m_fileEnd && z.avail_in == 0)
        m_state = Ended;
    return got;
}

qint64 GZipReader::produce(char *data, qint64 n)
{
    if (m_state != Reading)
        return m_state == Ended ? 0 : -1;
    if (m_direct) {
        const qint64 got = copyPlain(data, n);
        m_produced += got;
        return got > 0 || m_state != Damaged ? got : -1;
    }
    z_stream &z = m_stream->z;
    qint64 made = 0;
    while (made < n && m_state == Reading) {
        if (!m_inMember) {
            // Between members: the file ends here, or a whole member follows.
            if (z.avail_in < 2 && !m_fileEnd && !fill())
                break;
            if (z.avail_in == 0 && m_fileEnd) {
                m_state = Ended;
                break;
            }
            // A short read left fewer than two bytes before the end of the file, so the loop reads
            // again.
            if (z.avail_in < 2 && !m_fileEnd)
                continue;
            // Reached with one byte left at the end of the file, or with bytes that are no member
            // header. Only zeros up to the end finish cleanly. A read failure inside
            // skipZeroPadding has already set Damaged and keeps its message.
            if (!atMemberStart()) {
                if (skipZeroPadding())
                    m_state = Ended;
                else if (m_state == Reading)
                    fail(QStringLiteral("data after the last gzip member"));
                break;
            }
            // Each member is a separate gzip stream for zlib; the reset lets inflate parse the
            // next header.
            inflateReset(&z);
            m_inMember = true;
        }
        if (z.avail_in == 0) {
            if (!fill())
                break;
            // The file ended inside a member, so no trailer follows.
            if (z.avail_in == 0) {
                fail(QStringLiteral("unexpected end of file"));
                break;
            }
        }
        // avail_out is an unsigned int, so one inflate call gets at most 2^30 bytes of room; the
        // loop goes on with the rest.
        const uInt room = uInt(std::min(n - made, MaximumPiece));
        z.next_out = reinterpret_cast<Bytef *>(data + made);
        z.avail_out = room;
        const uInt inBefore = z.avail_in;
        const int result = inflate(&z, Z_NO_FLUSH);
        made += room - z.avail_out;
        if (result == Z_STREAM_END) {
            m_inMember = false;
            continue;
        }
        // Z_BUF_ERROR means no progress was possible with what was given. When the input ran out,
        // the loop refills it; when some input was consumed, it tries again. With input left and
        // none of it consumed, the stream is taken as damaged.
        if (result == Z_OK || (result == Z_BUF_ERROR && (z.avail_in == 0 || z.avail_in != inBefore)))
            continue;
        fail(QString::fromLatin1(z.msg ? z.msg : zError(result)));
    }
    m_produced += made;
    // Bytes made before the damage are returned now; the Damaged state gives -1 on the next call.
    return made > 0 || m_state != Damaged ? made : -1;
}

bool GZipReader::skipZeroPadding()
{
    z_stream &z = m_stream->z;
    // Zeros are skipped across refills. A member followed by 512 zero bytes ends cleanly; a zero
    // followed by any other byte does not.
    for (;;) {
        const auto *in = reinterpret_cast<const unsigned char *>(z.next_in);
        uInt zeros = 0;
        while (zeros < z.avail_in && in[zeros] == 0)
            ++zeros;
        z.next_in += zeros;
        z.avail_in -= zeros;
        if (z.avail_in > 0)
            return false;
        if (m_fileEnd)
            return true;
        if (!fill())
            return false;
    }
}

qint64 GZipReader::refillOutput()
{
    // Called only when the buffered span is empty, so nothing unread is dropped. m_produced grows
    // by the count while position() stays the same, because the new bytes are all buffered.
    const qint64 r = produce(m_out.get(), qint64(m_outSize));
    m_outBegin = 0;
    m_outEnd = r > 0 ? std::size_t(r) : 0;
    return r;
}

qint64 GZipReader::takeBuffered(char *data, qint64 n)
{
    const std::size_t piece = std::size_t(std::min<qint64>(n, qint64(m_outEnd - m_outBegin)));
    std::memcpy(data, m_out.get() + m_outBegin, piece);
    m_outBegin += piece;
    return qint64(piece);
}

qint64 GZipReader::read(char *data, qint64 n)
{
    if (n <= 0)
        return 0;
    qint64 got = takeBuffered(data, n);
    while (got < n) {
        // note: large requests are inflated straight into the caller's memory, small ones
        // through the output buffer, as gzread does.
        const bool direct = n - got >= qint64(m_outSize);
        const qint64 r = direct ? produce(data + got, n - got) : refillOutput();
        if (r <= 0)
            return got > 0 ? got : r;
        got += direct ? r : takeBuffered(data + got, n - got);
    }
    return got;
}

qint64 GZipReader::readLine(char *data, qint64 room)
{
    if (room < 1)
        return -1;
    qint64 length = 0;
    // Example: room 5 and the line "abcdefg" plus a line feed give "abcd" and 4; the next call
    // gives the rest of the line, line feed included.
    while (length < room - 1) {
        if (m_outBegin == m_outEnd && refillOutput() <= 0)
            break;
        const std::size_t want =
            std::size_t(std::min<qint64>(room - 1 - length, qint64(m_outEnd - m_outBegin)));
        const char *start = m_out.get() + m_outBegin;
        const void *newline = std::memchr(start, '\n', want);
        const std::size_t take = newline ? std::size_t(static_cast<const char *>(newline) - start) + 1 : want;
        std::memcpy(data + length, start, take);
        m_outBegin += take;
        length += qint64(take);
        if (newline)
            break;
    }
    // room is at least 1, so there is always space for the NUL.
    data[length] = '\0';
    return length > 0 ? length : -1;
}

bool GZipReader::atEnd()
{
    // Also true when the next read would fail on damage, since refillOutput then returns -1.
    return m_outBegin == m_outEnd && refillOutput() <= 0;
}

bool GZipReader::unread(char c)
{
    // Without room in front, the buffered bytes shift right by one; this fails only when the
    // buffer is full. position() drops by one, because m_produced is unchanged.
    if (m_outBegin == 0) {
        if (m_outEnd >= m_outSize)
            return false;
        std::memmove(m_out.get() + 1, m_out.get(), m_outEnd);
        ++m_outEnd;
        ++m_outBegin;
    }
    m_out[--m_outBegin] = c;
    return true;
}

bool GZipReader::seek(qint64 target)
{
    if (target < 0)
        return false;
    // Going backwards, or leaving a damaged state, means inflating again from the first byte.
    if (target < position() || m_state == Damaged)
        restart();
    // The bytes on the way are inflated through the output buffer and passed over there.
    while (position() < target) {
        if (m_outBegin == m_outEnd && refillOutput() <= 0)
            return false;
        m_outBegin += std::size_t(std::min<qint64>(target - position(), qint64(m_outEnd - m_outBegin)));
    }
    return true;
}
