// Blank pages of an image in shared memory go back to the system and read back as the zeros they held;
// pages with anything drawn, and images in private memory, stay as they are.
#include "platform/ImagePages.h"

#include <QImage>
#include <QTest>

#include <sys/mman.h>
#include <unistd.h>

#include <vector>

namespace {

const qsizetype pageSize = sysconf(_SC_PAGESIZE);

// Memory shared as a window's buffer is with the X server: a memory file mapped shared.
class SharedMapping {
public:
    explicit SharedMapping(qsizetype bytes)
        : m_bytes(bytes) {
        const int fd = memfd_create("imagepages-test", 0);
        if (fd < 0 || ftruncate(fd, bytes) != 0)
            return;
        void* address = mmap(nullptr, static_cast<size_t>(bytes), PROT_READ | PROT_WRITE, MAP_SHARED, fd, 0);
        ::close(fd);
        if (address != MAP_FAILED)
            m_data = static_cast<uchar*>(address);
    }
    ~SharedMapping() {
        if (m_data)
            munmap(m_data, static_cast<size_t>(m_bytes));
    }
    SharedMapping(const SharedMapping&) = delete;
    SharedMapping& operator=(const SharedMapping&) = delete;

    uchar* data() const { return m_data; }

private:
    qsizetype m_bytes;
    uchar* m_data = nullptr;
};

int residentPages(const uchar* from, qsizetype bytes) {
    std::vector<unsigned char> resident(static_cast<size_t>((bytes + pageSize - 1) / pageSize));
    if (mincore(const_cast<uchar*>(from), static_cast<size_t>(bytes), resident.data()) != 0)
        return -1;
    int count = 0;
    for (unsigned char page : resident)
        count += page & 1;
    return count;
}

} // namespace

class ImagePagesTest : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void blankPagesOfSharedMemoryGoBack_data();
    void blankPagesOfSharedMemoryGoBack();
    void privateMemoryStays();
};

void ImagePagesTest::blankPagesOfSharedMemoryGoBack_data() {
    QTest::addColumn<qsizetype>("offset");
    QTest::addColumn<QList<int>>("drawnRows");
    QTest::addColumn<int>("releasedPages");

    // 256 × 64 premultiplied pixels: 1,024 bytes a row, four rows a page, 16 pages.
    QTest::newRow("drawn on two pages") << qsizetype(0) << QList<int>{10, 40} << 14;
    QTest::newRow("drawn on every page")
        << qsizetype(0) << QList<int>{0, 4, 8, 12, 16, 20, 24, 28, 32, 36, 40, 44, 48, 52, 56, 60} << 0;
    QTest::newRow("nothing drawn") << qsizetype(0) << QList<int>{} << 16;
    // An image starting inside a page gives back only the pages wholly its own.
    QTest::newRow("starting mid-page") << qsizetype(100) << QList<int>{30} << 14;
}

void ImagePagesTest::blankPagesOfSharedMemoryGoBack() {
    QFETCH(qsizetype, offset);
    QFETCH(QList<int>, drawnRows);
    QFETCH(int, releasedPages);

    constexpr int width = 256;
    constexpr int height = 64;
    constexpr qsizetype bytesPerLine = width * 4;
    const qsizetype bytes = offset + bytesPerLine * height;
    const qsizetype mapped = (bytes + pageSize - 1) / pageSize * pageSize;
    SharedMapping memory(mapped);
    QVERIFY(memory.data());
    QImage image(memory.data() + offset, width, height, bytesPerLine, QImage::Format_ARGB32_Premultiplied);
    image.fill(Qt::transparent);
    for (int row : drawnRows)
        image.setPixel(width / 2, row, qRgba(20, 40, 60, 128));
    const QImage before = image.copy();
    QCOMPARE(residentPages(memory.data(), mapped), mapped / pageSize);

    const qsizetype released = ImagePages::releaseBlank(image);

    QCOMPARE(released, releasedPages * pageSize);
    QCOMPARE(residentPages(memory.data(), mapped), mapped / pageSize - releasedPages);
    QCOMPARE(image, before);
    // Drawing again where pages went back works as on any page.
    image.setPixel(width - 1, height - 1, qRgba(1, 2, 3, 4));
    QCOMPARE(image.pixel(width - 1, height - 1), qRgba(1, 2, 3, 4));
}

void ImagePagesTest::privateMemoryStays() {
    QImage image(512, 512, QImage::Format_ARGB32_Premultiplied);
    image.fill(Qt::transparent);
    image.setPixel(3, 3, qRgba(9, 9, 9, 9));
    const QImage before = image.copy();

    QCOMPARE(ImagePages::releaseBlank(image), qsizetype(0));
    QCOMPARE(image, before);
}

QTEST_GUILESS_MAIN(ImagePagesTest)
#include "tst_imagepages.moc"
