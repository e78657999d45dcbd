// Paradox .DB/.MB reader and writer (see ParadoxFormat.h for the layouts, ParadoxTable.h for the
// contracts). Every byte read from disk is checked before use; corruption is an EDBEngineError that
// names the file and what is wrong.
#include "platform/engine/desktop/paradox/ParadoxTable.h"
#include "platform/engine/TableSidecar.h"
#include "platform/engine/desktop/paradox/ParadoxFormat.h"
#include "platform/engine/desktop/paradox/ParadoxIndex.h"

#include "platform/core/CodePage.h"
#include "platform/engine/TableCodePage.h"
#include "platform/core/Exception.h"
#include "platform/core/FileJournal.h"
#include "platform/core/FileLayer.h"

#include <QDir>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QRegularExpression>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <string>
#include <vector>

namespace vandra::engine {

using namespace paradox;

namespace {

constexpr std::int64_t ScanChunk = 4 << 20;
constexpr int EagerChainBlocks = 256;   // chains up to this many blocks are read whole at open
constexpr int WriteVersion = 12;       // 7.x
constexpr int WriteBlockKiB = 4;
constexpr int MaxFieldNameLength = 25;

[[noreturn]] void corrupt(const QString &path, const QString &what)
{
    throw EDBEngineError(QStringLiteral("Corrupt Paradox table %1: %2").arg(path, what));
}

// Paradox type letter of a type code, for messages and the field list of the manifest.
char typeLetter(std::uint8_t code)
{
    switch (code) {
    case pxAlpha: return 'A';
    case pxDate: return 'D';
    case pxShort: return 'S';
    case pxLong: return 'I';
    case pxMoney: return '$';
    case pxNumber: return 'N';
    case pxLogical: return 'L';
    case pxMemo: return 'M';
    case pxBlob: return 'B';
    case pxFmtMemo: return 'F';
    case pxOle: return 'O';
    case pxGraphic: return 'G';
    case pxTime: return 'T';
    case pxTimestamp: return '@';
    case pxAutoInc: return '+';
    case pxBcd: return '#';
    case pxBytes: return 'Y';
    default: return '?';
    }
}

TFieldType fieldTypeOfCode(std::uint8_t code)
{
    switch (code) {
    case pxAlpha: return ftString;
    case pxDate: return ftDate;
    case pxShort: return ftSmallint;
    case pxLong: return ftInteger;
    case pxMoney: return ftCurrency;
    case pxNumber: return ftFloat;
    case pxLogical: return ftBoolean;
    case pxMemo: return ftMemo;
    case pxBlob: return ftBlob;
    case pxFmtMemo: return ftFmtMemo;
    case pxOle: return ftParadoxOle;
    case pxGraphic: return ftGraphic;
    case pxTime: return ftTime;
    case pxTimestamp: return ftDateTime;
    case pxAutoInc: return ftAutoInc;
    case pxBcd: return ftBCD;
    case pxBytes: return ftBytes;
    default: return ftUnknown;
    }
}

// 0 for the types the format cannot hold.
std::uint8_t codeOfFieldType(TFieldType type)
{
    switch (type) {
    case ftString: return pxAlpha;
    case ftSmallint: return pxShort;
    case ftInteger: return pxLong;
    case ftBoolean: return pxLogical;
    case ftFloat: return pxNumber;
    case ftCurrency: return pxMoney;
    case ftBCD: return pxBcd;
    case ftDate: return pxDate;
    case ftTime: return pxTime;
    case ftDateTime: return pxTimestamp;
    case ftBytes: return pxBytes;
    case ftAutoInc: return pxAutoInc;
    case ftBlob: return pxBlob;
    case ftMemo: return pxMemo;
    case ftGraphic: return pxGraphic;
    case ftFmtMemo: return pxFmtMemo;
    case ftParadoxOle: return pxOle;
    default: return 0;
    }
}

// Bytes a field takes in the record, -1 when the size byte is not valid for the type.
int recordLength(std::uint8_t code, int sizeByte)
{
    switch (code) {
    case pxAlpha:
    case pxBytes: return sizeByte >= 1 ? sizeByte : -1;
    case pxDate:
    case pxLong:
    case pxTime:
    case pxAutoInc: return sizeByte == 4 ? 4 : -1;
    case pxShort: return sizeByte == 2 ? 2 : -1;
    case pxMoney:
    case pxNumber:
    case pxTimestamp: return sizeByte == 8 ? 8 : -1;
    case pxLogical: return sizeByte == 1 ? 1 : -1;
    case pxBcd: return sizeByte <= 32 ? BcdBytes : -1;
    default:
        if (isBlobCode(code))
            return (sizeByte >= BlobLeader && sizeByte <= BlobLeader + 240) ? sizeByte : -1;
        return -1;
    }
}

struct PxField {
    std::uint8_t code = 0;
    int sizeByte = 0;   // as in the header's field list
    int length = 0;     // bytes in the record
    int offset = 0;     // from the start of the record
};

int blockKiBValid(int kib) { return kib == 1 || kib == 2 || kib == 3 || kib == 4 || kib == 8 || kib == 16 || kib == 32; }

QString companionPath(const QString &dbPath, const QString &suffix)
{
    // Companions of "Parts.db" are "Parts.mb", "PARTS.MB"...: look for any case, default to the
    // case of the table's own suffix.
    const QFileInfo fi(dbPath);
    const QString base = fi.completeBaseName();
    const QDir dir = fi.absoluteDir();
    const bool upper = !fi.suffix().isEmpty() && fi.suffix() == fi.suffix().toUpper();
    const QString usual = dir.filePath(base + QLatin1Char('.') + (upper ? suffix.toUpper() : suffix.toLower()));
    // The usual spelling is one look-up; only a companion spelled otherwise costs a listing of the
    // folder (which, for a folder of many tables, an open would otherwise pay once per index file).
    if (QFileInfo::exists(usual))
        return usual;
    const QStringList hits = dir.entryList({base + QLatin1Char('.') + suffix}, QDir::Files);
    for (const QString &h : hits)
        if (h.compare(base + QLatin1Char('.') + suffix, Qt::CaseInsensitive) == 0)
            return dir.filePath(h);
    return usual;
}

// ---- sidecar -------------------------------------------------------------------------------------
// The engine's table sidecar (TableSidecar.h) keeps what the header cannot: secondary index
// definitions, required flags and the declared size of BCD fields (the header stores only decimals).

struct Sidecar {
    QVector<IndexDesc> indexes;
    QVector<FieldDesc> fields;
    bool present = false;
    const FieldDesc *field(const QString &name) const
    {
        for (const FieldDesc &f : fields)
            if (f.name.compare(name, Qt::CaseInsensitive) == 0)
                return &f;
        return nullptr;
    }
};

Sidecar readSidecar(const QString &dbPath)
{
    Sidecar out;
    TableSidecar stored;
    if (engine::readSidecar(dbPath, &stored)) {
        out.indexes = stored.indexes;
        out.fields = stored.fields;
        out.present = true;
    }
    return out;
}

void writeSidecar(const QString &dbPath, const QVector<IndexDesc> &indexes, const QVector<FieldDesc> &fields)
{
    bool needed = false;
    for (const FieldDesc &f : fields)
        needed = needed || f.required || f.type == ftBCD;
    for (const IndexDesc &ix : indexes)
        needed = needed || !ix.options.testFlag(ixPrimary) || ix.options != TIndexOptions(ixPrimary | ixUnique) || !ix.name.isEmpty();
    engine::writeSidecar(dbPath, needed ? TableSidecar{indexes, fields} : TableSidecar{});
}

// ---- BCD -----------------------------------------------------------------------------------------

bool encodeBcd(std::uint8_t *p, double v, int decimals)
{
    std::memset(p, 0, BcdBytes);
    const bool negative = v < 0;
    const QByteArray text = QByteArray::number(std::fabs(v), 'f', decimals);
    const int dot = text.indexOf('.');
    QByteArray intPart = dot < 0 ? text : text.left(dot);
    // Leading zeros take no digit: 0.123 fits a field of 32 decimals.
    while (intPart.startsWith('0'))
        intPart.remove(0, 1);
    const QByteArray frac = dot < 0 ? QByteArray() : text.mid(dot + 1);
    QByteArray digits = intPart.rightJustified(32 - decimals, '0');
    if (digits.size() > 32 - decimals)
        return false;
    digits += frac.leftJustified(decimals, '0', true);
    p[0] = std::uint8_t((negative ? 0x40 : 0xC0) | decimals);
    for (int i = 0; i < 32; ++i) {
        int d = digits[i] - '0';
        if (negative)
            d = 15 - d;
        p[1 + i / 2] |= std::uint8_t((i % 2) ? d : (d << 4));
    }
    return true;
}

// ---- the table -----------------------------------------------------------------------------------

class ParadoxTable;

struct PendingBlob {
    int field;
    QByteArray data;
};

class PxRecordView final : public RecordView
{
public:
    PxRecordView(const ParadoxTable *table, const PxField *fields, int count)
        : m_table(table), m_px(fields), m_count(unsigned(count)) {}
    void set(const std::uint8_t *rec) { m_rec = rec; }

    bool isNull(int field) const override;
    std::int64_t asInt64(int field) const override;
    double asDouble(int field) const override;
    std::string_view asBytes(int field) const override;
    QVariant value(int field) const override;
    void values(int first, int count, FieldValue *out) const override;
    // Field `field` of `count` records one after the other from `records` into out[0 .. count).
    void column(const std::uint8_t *records, int recSize, int count, int field, FieldValue *out) const;

private:
    const ParadoxTable *m_table;
    const PxField *m_px;       // the table's field layout, cached here for the per-field hot path
    unsigned m_count;
    const std::uint8_t *m_rec = nullptr;
    mutable QByteArray m_scratch;
};

class PrimaryOrder;
class SecondaryOrder;

class ParadoxTable final : public ParadoxTableFile
{
public:
    // `indexFile`: the .Xnn/.XGn of a secondary index, read and written as the keyed table it is.
    ParadoxTable(const QString &path, bool readOnly, bool indexFile = false)
        : m_path(path), m_readOnly(readOnly), m_indexFile(indexFile) { open(); }
    std::unique_ptr<IndexOrder> openIndex(const QString &name) override;

    QString path() const override { return m_path; }
    QString formatName() const override { return QStringLiteral("Paradox"); }
    const QVector<FieldDesc> &fields() const override { return m_fields; }
    QVector<IndexDesc> indexes() const override;
    std::int64_t recordCount() const override { return m_count; }
    bool isReadOnly() const override { return m_readOnly; }
    QString readOnlyReason() const override { return m_readOnlyReason; }
    void reload() override;
    QVector<int> physicalOrderKey() const override
    {
        QVector<int> key;
        for (int i = 0; i < m_keyFields; ++i)
            key.append(i);
        return key;
    }

    void readRecord(std::int64_t recNo, QVector<QVariant> &values) override;
    void scan(std::int64_t from, const std::function<bool(std::int64_t, const RecordView &)> &fn) override;
    void scanColumns(std::int64_t from, const std::function<bool(const RecordRun &)> &fn) override;

    std::int64_t appendRecord(const QVector<QVariant> &values) override;
    void updateRecord(std::int64_t recNo, const QVector<QVariant> &values) override;
    void deleteRecord(std::int64_t recNo) override;
    void flush() override {}   // every write is durable when it returns (its journal's commit syncs)

    int versionByte() const override { return m_version; }
    int codePage() const override { return m_codePage; }
    QString tableName() const override { return m_tableName; }
    int keyFieldCount() const override { return m_keyFields; }
    int blockSize() const override { return m_blockSize; }
    std::int64_t appendRecords(const std::function<bool(QVector<QVariant> &)> &next) override;

    // Used by the record view.
    const PxField &px(int field) const { return m_px[size_t(field)]; }
    int fieldCount() const { return int(m_px.size()); }
    QVariant decode(int field, const std::uint8_t *rec) const;
    QByteArray blobData(int field, const std::uint8_t *rec) const;

private:
    friend class PrimaryOrder;
    friend class SecondaryOrder;

    // A secondary index kept in Paradox's own files: the .Xnn/.XGn (a keyed table of the indexed
    // fields, then the primary key or the record number, then a block hint) and its .Ynn/.YGn tree.
    struct Secondary {
        IndexDesc desc;
        std::vector<int> fields;           // the table's field of each indexed field of the .X
        bool recordNumbers = false;        // entries name records by number ("Tup No"), not by key
        std::unique_ptr<ParadoxTable> x;
    };
    // How one key field of this file compares.
    struct KeyPart {
        int offset, length;
        std::uint8_t code;
        bool caseInsensitive, descending;
    };
    struct LoadedBlock {
        int number = 0, next = 0, prev = 0, count = 0;
        std::vector<std::uint8_t> records;
    };

    void openIndexFiles();
    void loadBlock(int number, LoadedBlock &out);
    int compareKeys(const std::uint8_t *a, const std::uint8_t *b, int parts) const;
    std::int64_t locatePrimary(const std::uint8_t *key);
    void treeSync(std::size_t i);
    void treeAdd(std::size_t at);
    void secondaryEntry(const Secondary &s, const std::uint8_t *rec, std::int64_t recNo, std::vector<std::uint8_t> &out);
    void secondaryInsert(const std::uint8_t *rec, std::int64_t recNo);
    void secondaryErase(const std::uint8_t *rec, std::int64_t recNo);
    void secondaryUpdate(const std::uint8_t *old, const std::uint8_t *rec, std::int64_t recNo);
    void indexInsert(const std::uint8_t *entry);
    void indexErase(const std::uint8_t *entry);
    void prepareWrite();
    // How the key fields of an index file compare (case-insensitive, descending), kept across rereads.
    void setKeyOptions(const std::vector<std::pair<bool, bool>> &options);
    void rebuildIndexFiles();
    void writeWhole(const std::vector<std::uint8_t> &records);

    struct BlockRef {
        std::int64_t offset;   // of the block header in the file
        int count;             // records in the block
        std::int64_t first;    // record number of its first record
    };

    struct KeyPlace {
        std::int64_t position = 0;   // where the key goes (or is)
        bool exists = false;
    };

    void open();
    void applyDeclaredFields();
    void parseHeader();
    void readDirectory();
    void extendDirectory(std::int64_t recNo);
    // The file offset of the next block of the chain not yet in the list (m_chainNext != 0), and
    // that block taken into the list from its six header bytes `bh` (read by the caller).
    std::int64_t chainNextOffset() const { return m_headerSize + std::int64_t(m_chainNext - 1) * m_blockSize; }
    void takeChainBlock(const std::uint8_t *bh);
    // Calls `fn` with the records of each data block from record `from` on, in chain order: their
    // bytes (one after the other), the first one's number and how many; stops when it returns false.
    void walkBlocks(std::int64_t from, const std::function<bool(const std::uint8_t *, std::int64_t, int)> &fn);
    const std::uint8_t *recordInFile(std::int64_t recNo);
    void encodeRecord(const QVector<QVariant> &values, std::uint8_t *dst, const std::uint8_t *old,
                      std::vector<PendingBlob> &blobs);
    void writeBlobs(std::uint8_t *rec, const std::vector<PendingBlob> &blobs);
    std::int64_t blockNumber(const BlockRef &b) const;
    std::int64_t perBlock() const;
    void requireWritable();
    void writeOp(const std::function<void()> &op);
    void readBlockRecords(std::size_t i, std::vector<std::uint8_t> &out);
    // The records of block `i` as just written, so that the next write into it need not read them.
    void keepBlock(std::size_t i, const std::uint8_t *records, int count);
    void writeBlockHeader(std::size_t i);
    void renumberFrom(std::size_t i);
    void writeTableHeader();
    std::size_t addBlock(std::ptrdiff_t after, const std::uint8_t *records, int count);
    const QByteArray &firstKey(std::size_t i);
    KeyPlace findKey(const std::uint8_t *key);
    std::size_t blockOf(std::int64_t recNo) const;
    std::int64_t recordOffset(std::int64_t recNo);
    void insertAt(std::int64_t at, const std::uint8_t *rec);
    void eraseAt(std::int64_t at);
    void appendSequential(const std::uint8_t *recs, std::int64_t n);
    bool resyncFromDisk() noexcept;
    fs::File &blobFile(bool forWrite) const;
    std::uint32_t appendBlob(const QByteArray &data);
    [[noreturn]] void fail(const QString &what) const { corrupt(m_path, what); }

    QString m_path;
    bool m_readOnly;
    bool m_indexFile = false;
    QString m_readOnlyReason;
    std::unique_ptr<paradox::PxTree> m_tree;      // the .PX of a table, the .Ynn/.YGn of an index file
    std::vector<Secondary> m_secondaries;
    std::vector<KeyPart> m_keyParts;
    bool m_plainKeys = true;                      // keys compare byte by byte
    std::vector<std::pair<bool, bool>> m_keyOptions;   // per key field: case-insensitive, descending
    std::vector<int> m_fieldNumbers;              // index files: the words after the field names
    QString m_indexName;                          // .XGn: the index's name
    int m_indexFlags = 0;                         // index files: header byte 0x55
    bool m_forKey = false;                        // encoding a key to seek: blanks are allowed
    bool m_bulk = false;                          // a bulk load: index files are rebuilt at its end
    fs::File m_file;
    std::int64_t m_fileSize = 0;
    QByteArray m_header;
    int m_recSize = 0, m_headerSize = 0, m_blockSize = 0, m_version = 0, m_fileType = 0;
    int m_keyFields = 0, m_keyLen = 0, m_codePage = 1252;
    std::int64_t m_encodingRecNo = 0;   // the record being encoded, for messages
    std::uint32_t m_autoInc = 0;
    QString m_tableName;
    QVector<FieldDesc> m_fields;
    std::vector<PxField> m_px;
    Sidecar m_sidecar;

    std::int64_t m_count = 0;
    std::vector<BlockRef> m_dir;                // the data blocks in chain order (record order)
    std::vector<QByteArray> m_firstKeys;        // key bytes of each block's first record, read when needed
    std::int64_t m_fileBlocks = 0;              // blocks in the file, in the chain or not
    int m_chainNext = 0;                        // next block of the chain not in m_dir yet; 0: all read
    std::int64_t m_dirTotal = 0;                // records in the blocks of m_dir
    std::vector<bool> m_seen;                   // blocks met in the chain (a loop is a damaged file)
    std::vector<int> m_free;                    // blocks of the file outside the chain, known once it is read
    bool m_writable = false;                    // m_file is open for writing
    std::vector<std::uint8_t> m_cache;          // the block readRecord() last read
    std::int64_t m_cacheBlock = -1;
    std::int64_t m_lastWrittenAt = -1;          // the block whose records m_lastWritten holds (-1: none)
    std::vector<std::uint8_t> m_lastWritten;
    LoadedBlock m_treeBlock;                    // the block last found through the .PX
    std::int64_t m_treeFirst = 0;               // record number of its first record

    mutable fs::File m_mb;
    mutable std::int64_t m_mbSize = 0;
    mutable bool m_mbWritable = false;
};

// ---- opening -------------------------------------------------------------------------------------

void ParadoxTable::open()
{
    // A write that a dead process left half done is undone before anything is read (the table's
    // own open has done so for its index files).
    if (!m_indexFile)
        fs::Journal::recoverFolder(QFileInfo(m_path).absolutePath());
    m_file.open(m_path, fs::OpenMode::ReadOnly);
    m_fileSize = m_file.size();
    parseHeader();
    readDirectory();
    m_sidecar = readSidecar(m_path);
    applyDeclaredFields();
    if (!m_indexFile)
        openIndexFiles();
}

void ParadoxTable::applyDeclaredFields()
{
    for (FieldDesc &f : m_fields)
        if (const FieldDesc *declared = m_sidecar.field(f.name); declared && declared->type == f.type) {
            f.required = declared->required;
            if (f.type == ftBCD && declared->size > 0)
                f.size = declared->size;
        }
}

void ParadoxTable::parseHeader()
{
    if (m_fileSize < hdr::MinSize)
        fail(QStringLiteral("truncated header (%1 bytes)").arg(m_fileSize));
    std::uint8_t fixed[hdr::MinSize];
    m_file.readExactly(0, fixed, hdr::MinSize, "header");
    m_recSize = le16(fixed + hdr::RecordSize);
    m_headerSize = le16(fixed + hdr::HeaderSize);
    m_fileType = fixed[hdr::FileType];
    const int kib = fixed[hdr::BlockKiB];
    m_version = fixed[hdr::Version];
    const int fieldCount = le16(fixed + hdr::FieldCount);
    m_keyFields = le16(fixed + hdr::KeyFields);

    const bool indexData = m_fileType == 3 || m_fileType == 5 || m_fileType == 6 || m_fileType == 8;
    if (m_indexFile && !indexData)
        fail(QStringLiteral("file type %1 is not a secondary index").arg(m_fileType));
    if (!m_indexFile && m_fileType != 0 && m_fileType != 2) {
        if (m_fileType <= 8)
            throw EDBEngineError(QStringLiteral("%1 is a Paradox index file (file type %2), not a table").arg(m_path).arg(m_fileType));
        fail(QStringLiteral("unknown file type %1").arg(m_fileType));
    }
    if (m_version < 3 || m_version > 12)
        fail(QStringLiteral("unknown version byte %1").arg(m_version));
    const bool extended = m_version >= 5;
    const std::uint32_t encryption = extended ? 0 : le32(fixed + hdr::Encryption3);
    if (m_headerSize < hdr::MinSize || m_headerSize > m_fileSize)
        fail(QStringLiteral("header size %1 out of range (file has %2 bytes)").arg(m_headerSize).arg(m_fileSize));
    m_header.resize(m_headerSize);
    m_file.readExactly(0, m_header.data(), m_headerSize, "header");
    const auto *h = reinterpret_cast<const std::uint8_t *>(m_header.constData());
    const int listOffset = extended ? hdr::FieldList4 : hdr::FieldList3;
    if (extended && m_headerSize < hdr::FieldList4)
        fail(QStringLiteral("truncated extended header"));
    if ((extended ? le32(h + hdr::Encryption4) : encryption) != 0)
        throw EDBEngineError(QStringLiteral("Paradox table %1 is encrypted (password-protected); encrypted tables cannot be read").arg(m_path));
    if (!blockKiBValid(kib))
        fail(QStringLiteral("block size %1 KiB out of range").arg(kib));
    m_blockSize = kib * 1024;
    if (fieldCount < 1 || fieldCount > 255)
        fail(QStringLiteral("field count %1 out of range").arg(fieldCount));
    if (m_keyFields > fieldCount)
        fail(QStringLiteral("key field count %1 exceeds the %2 fields").arg(m_keyFields).arg(fieldCount));
    if (m_recSize < 1 || m_recSize > m_blockSize - 6)
        fail(QStringLiteral("record size %1 out of range for %2-byte blocks").arg(m_recSize).arg(m_blockSize));
    if ((m_fileType == 0 || m_indexFile) && m_keyFields == 0)
        fail(QStringLiteral("keyed table without key fields"));

    int pos = listOffset;
    if (pos + 2 * fieldCount > m_headerSize)
        fail(QStringLiteral("field list truncated"));
    int offset = 0;
    m_px.resize(size_t(fieldCount));
    for (int i = 0; i < fieldCount; ++i) {
        PxField &f = m_px[size_t(i)];
        f.code = h[pos + 2 * i];
        f.sizeByte = h[pos + 2 * i + 1];
        if (fieldTypeOfCode(f.code) == ftUnknown)
            fail(QStringLiteral("field %1 has unknown type code 0x%2").arg(i + 1).arg(f.code, 2, 16, QLatin1Char('0')));
        f.length = recordLength(f.code, f.sizeByte);
        if (f.length < 0)
            fail(QStringLiteral("field %1 (%2) has invalid size %3").arg(i + 1).arg(QLatin1Char(typeLetter(f.code))).arg(f.sizeByte));
        f.offset = offset;
        offset += f.length;
        if (i < m_keyFields)
            m_keyLen = offset;
    }
    if (offset != m_recSize)
        fail(QStringLiteral("record size %1 does not match the fields' %2 bytes").arg(m_recSize).arg(offset));
    pos += 2 * fieldCount + 4 + 4 * fieldCount;

    m_codePage = 437;   // DOS-era tables carry no code page; they were written in the DOS code page
    if (extended) {
        const int cp = le16(h + hdr::CodePage);
        if (cp != 0) {
            if (!isKnownCodePage(cp))
                fail(QStringLiteral("bad code page %1").arg(cp));
            m_codePage = cp;
        }
        m_autoInc = le32(h + hdr::AutoInc);
    }
    // Where the header names none, the alias's setting says; the table's own setting always does.
    if (!extended || le16(h + hdr::CodePage) == 0) {
        if (const int f = folderCodePage(QFileInfo(m_path).absolutePath()))
            m_codePage = f;
    }
    if (const int t = tableCodePage(m_path))
        m_codePage = t;

    const int nameLength = m_version >= 12 ? 261 : 79;
    if (pos + nameLength > m_headerSize)
        fail(QStringLiteral("table name truncated"));
    const char *nameStart = m_header.constData() + pos;
    m_tableName = decodeText(QByteArrayView(nameStart, qsizetype(strnlen(nameStart, size_t(nameLength)))), m_codePage);
    pos += nameLength;

    m_fields.resize(fieldCount);
    for (int i = 0; i < fieldCount; ++i) {
        const char *start = m_header.constData() + pos;
        const void *nul = pos < m_headerSize ? std::memchr(start, 0, size_t(m_headerSize - pos)) : nullptr;
        if (!nul)
            fail(QStringLiteral("field names truncated at field %1").arg(i + 1));
        const int len = int(static_cast<const char *>(nul) - start);
        FieldDesc &d = m_fields[i];
        const PxField &f = m_px[size_t(i)];
        d.name = decodeText(QByteArrayView(start, len), m_codePage);
        d.type = fieldTypeOfCode(f.code);
        d.size = (f.code == pxAlpha || f.code == pxBytes) ? f.sizeByte
               : isBlobCode(f.code) ? f.sizeByte - BlobLeader
               : f.code == pxBcd ? 32 : 0;
        d.precision = f.code == pxBcd ? f.sizeByte : 0;
        pos += len + 1;
    }
    m_keyParts.clear();
    for (int i = 0; i < m_keyFields; ++i)
        m_keyParts.push_back({m_px[size_t(i)].offset, m_px[size_t(i)].length, m_px[size_t(i)].code, false, false});
    setKeyOptions(m_keyOptions);
    if (m_indexFile) {
        // Field numbers (the indexed fields' numbers in the table, 0x8000 set on a descending one),
        // the sort order's name, and for .XGn the index's name.
        m_indexFlags = h[0x55];
        m_fieldNumbers.clear();
        if (!extended || pos + 2 * fieldCount > m_headerSize)
            fail(QStringLiteral("field numbers truncated"));
        for (int i = 0; i < fieldCount; ++i, pos += 2)
            m_fieldNumbers.push_back(le16(h + pos));
        const auto text = [&]() {
            const char *start = m_header.constData() + pos;
            const int len = pos < m_headerSize ? int(strnlen(start, size_t(m_headerSize - pos))) : 0;
            pos += len + 1;
            return decodeText(QByteArrayView(start, len), m_codePage);
        };
        text();
        m_indexName = pos < m_headerSize ? text() : QString();
    }
}

// The block list is read as far as it is needed: a small table's whole chain at open (so a damaged
// chain is reported there), a large one's block by block as records are reached. Opening a table of
// a million records reads its header, not one header per block.
void ParadoxTable::readDirectory()
{
    const auto *h = reinterpret_cast<const std::uint8_t *>(m_header.constData());
    const std::int64_t headerRecords = le32(h + hdr::Records);
    const int fileBlocks = le16(h + hdr::FileBlocks);
    const std::int64_t perBlock = (m_blockSize - 6) / m_recSize;
    if (headerRecords > perBlock * fileBlocks)
        fail(QStringLiteral("record count %1 does not fit in %2 blocks").arg(headerRecords).arg(fileBlocks));
    m_dir.clear();
    m_firstKeys.clear();
    m_seen.assign(size_t(fileBlocks) + 1, false);
    m_free.clear();
    m_chainNext = fileBlocks == 0 ? 0 : le16(h + hdr::FirstBlock);
    m_dirTotal = 0;
    m_count = headerRecords;
    m_fileBlocks = fileBlocks;
    if (fileBlocks <= EagerChainBlocks)
        extendDirectory(-1);
}

// Follows the chain until the block holding record `recNo` is known (all of it for -1).
void ParadoxTable::extendDirectory(std::int64_t recNo)
{
    if (m_chainNext == 0)
        return;   // all read; from then on the writes keep m_dir up to date themselves
    while (m_chainNext != 0 && (recNo < 0 || m_dirTotal <= recNo)) {
        const std::int64_t off = chainNextOffset();
        std::uint8_t bh[6] = {};
        if (off + 6 <= m_fileSize && m_chainNext <= m_fileBlocks)
            m_file.readExactly(off, bh, 6, "block header");
        takeChainBlock(bh);   // refuses a block number or offset out of range before reading bh
    }
}

void ParadoxTable::takeChainBlock(const std::uint8_t *bh)
{
    const std::int64_t perBlock = (m_blockSize - 6) / m_recSize;
    {
        const int block = m_chainNext;
        if (block > m_fileBlocks || size_t(block) >= m_seen.size())
            fail(QStringLiteral("block number %1 out of range (%2 blocks)").arg(block).arg(m_fileBlocks));
        if (m_seen[size_t(block)])
            fail(QStringLiteral("block chain loops back to block %1").arg(block));
        const std::int64_t off = chainNextOffset();
        if (off + 6 > m_fileSize)
            fail(QStringLiteral("block %1 lies past the end of the file").arg(block));
        m_seen[size_t(block)] = true;
        const int next = le16(bh);
        const int lastOffset = std::int16_t(le16(bh + 4));
        int count = 0;
        if (lastOffset >= 0) {
            if (lastOffset % m_recSize != 0 || lastOffset / m_recSize >= perBlock)
                fail(QStringLiteral("block %1 has an invalid record count").arg(block));
            count = lastOffset / m_recSize + 1;
        }
        if (off + 6 + std::int64_t(count) * m_recSize > m_fileSize)
            fail(QStringLiteral("records of block %1 extend past the end of the file").arg(block));
        m_dir.push_back({off, count, m_dirTotal});
        m_firstKeys.emplace_back();
        m_dirTotal += count;
        m_chainNext = next;
        if (m_dirTotal > m_count)
            fail(QStringLiteral("header says %1 records but the data blocks hold %2").arg(m_count).arg(m_dirTotal));
        if (m_chainNext == 0) {
            if (m_dirTotal != m_count)
                fail(QStringLiteral("header says %1 records but the data blocks hold %2").arg(m_count).arg(m_dirTotal));
            for (int b = int(m_fileBlocks); b >= 1; --b)
                if (!m_seen[size_t(b)])
                    m_free.push_back(b);   // emptied by deletes (ours or another program's): reused first
        }
    }
}

QVector<IndexDesc> ParadoxTable::indexes() const
{
    QVector<IndexDesc> out;
    IndexDesc primary;
    if (m_keyFields > 0) {
        QStringList names;
        for (int i = 0; i < m_keyFields; ++i)
            names << m_fields[i].name;
        primary.fields = names.join(QLatin1Char(';'));
        primary.options = ixPrimary | ixUnique;
    }
    bool placed = false;
    for (const IndexDesc &ix : m_sidecar.indexes) {
        if (ix.options.testFlag(ixPrimary)) {
            if (m_keyFields == 0 || placed)
                continue;   // the header no longer has that key: the table was restructured elsewhere
            out.append(ix.fields.compare(primary.fields, Qt::CaseInsensitive) == 0 ? ix : primary);
            placed = true;
        } else {
            out.append(ix);
        }
    }
    if (m_keyFields > 0 && !placed)
        out.prepend(primary);
    // Secondary indexes of Paradox's own files. A sidecar definition of the same name and fields (ours,
    // written with the table) stays where it is listed, with what the files cannot say (unique).
    for (const Secondary &sec : m_secondaries) {
        bool listed = false;
        for (const IndexDesc &ix : out)
            listed = listed || (!ix.options.testFlag(ixPrimary) && ix.name.compare(sec.desc.name, Qt::CaseInsensitive) == 0
                                && ix.fields.compare(sec.desc.fields, Qt::CaseInsensitive) == 0);
        if (!listed)
            out.append(sec.desc);
    }
    return out;
}

// ---- reading -------------------------------------------------------------------------------------

const std::uint8_t *ParadoxTable::recordInFile(std::int64_t recNo)
{
    // Far beyond the block list read so far: the .PX says which block holds the record, so a
    // record deep in a large table costs a few blocks, not the headers of every block before it.
    if (m_tree && m_chainNext != 0 && recNo >= m_dirTotal && recNo < m_count) {
        if (m_treeBlock.number && recNo >= m_treeFirst && recNo < m_treeFirst + m_treeBlock.count)
            return m_treeBlock.records.data() + size_t(recNo - m_treeFirst) * size_t(m_recSize);
        PxTree::Leaf leaf;
        if (m_tree->locate(recNo, leaf)) {
            m_treeBlock.number = 0;
            loadBlock(leaf.dataBlock, m_treeBlock);
            if (m_treeBlock.count == leaf.count) {
                m_treeFirst = leaf.firstRec;
                return m_treeBlock.records.data() + size_t(recNo - m_treeFirst) * size_t(m_recSize);
            }
            m_treeBlock.number = 0;   // the .PX does not match the block: the block list decides
        }
    }
    extendDirectory(recNo);
    auto it = std::upper_bound(m_dir.begin(), m_dir.end(), recNo,
                               [](std::int64_t r, const BlockRef &b) { return r < b.first; });
    // A header that counts records its block chain does not hold (an empty chain, say).
    if (it == m_dir.begin() || recNo - std::prev(it)->first >= std::prev(it)->count)
        fail(QStringLiteral("record %1 is in no data block (the header says %2 records)").arg(recNo + 1).arg(m_count));
    --it;
    const std::int64_t index = it - m_dir.begin();
    if (index != m_cacheBlock) {
        m_cache.resize(size_t(it->count) * size_t(m_recSize));
        m_cacheBlock = -1;
        m_file.readExactly(it->offset + 6, m_cache.data(), std::int64_t(m_cache.size()), "data block");
        m_cacheBlock = index;
    }
    return m_cache.data() + size_t(recNo - it->first) * size_t(m_recSize);
}

void ParadoxTable::readRecord(std::int64_t recNo, QVector<QVariant> &values)
{
    if (recNo < 0 || recNo >= m_count)
        throw EDBEngineError(QStringLiteral("Record number %1 out of range in %2 (%3 records)").arg(recNo).arg(m_path).arg(m_count));
    const std::uint8_t *rec = recordInFile(recNo);
    values.resize(fieldCount());
    for (int i = 0; i < fieldCount(); ++i)
        values[i] = decode(i, rec);
}

void ParadoxTable::walkBlocks(std::int64_t from, const std::function<bool(const std::uint8_t *, std::int64_t, int)> &fn)
{
    if (from < 0)
        from = 0;
    if (from >= m_count)
        return;
    std::vector<std::uint8_t> chunk;
    std::int64_t chunkStart = 0, chunkLen = 0;
    extendDirectory(from);
    std::size_t index = std::size_t(std::upper_bound(m_dir.begin(), m_dir.end(), from,
                                                     [](std::int64_t r, const BlockRef &b) { return r < b.first; })
                                    - m_dir.begin()) - 1;
    for (;; ++index) {
        if (index >= m_dir.size()) {
            if (m_chainNext == 0)
                break;
            // The next block's header from the chunk read for the records, not a read of its own:
            // a chain in file order (the usual) costs one read per chunk.
            const std::int64_t off = chainNextOffset();
            if (m_chainNext <= m_fileBlocks && off + 6 <= m_fileSize && (off < chunkStart || off + 6 > chunkStart + chunkLen)) {
                chunkStart = off;
                chunkLen = std::min<std::int64_t>(ScanChunk, m_fileSize - chunkStart);
                chunk.resize(size_t(chunkLen));
                m_file.readExactly(chunkStart, chunk.data(), chunkLen, "data blocks");
            }
            if (off >= chunkStart && off + 6 <= chunkStart + chunkLen)
                takeChainBlock(chunk.data() + (off - chunkStart));
            else
                extendDirectory(m_dirTotal);   // reports the damage
            if (index >= m_dir.size())
                break;
        }
        const BlockRef block = m_dir[index];   // a copy: reaching further blocks may move the list
        const BlockRef *it = &block;
        const std::int64_t need = 6 + std::int64_t(it->count) * m_recSize;
        if (it->offset < chunkStart || it->offset + need > chunkStart + chunkLen) {
            chunkStart = it->offset;
            chunkLen = std::min(std::max<std::int64_t>(ScanChunk, need), m_fileSize - chunkStart);
            chunk.resize(size_t(chunkLen));
            m_file.readExactly(chunkStart, chunk.data(), chunkLen, "data blocks");
        }
        const std::uint8_t *base = chunk.data() + (it->offset - chunkStart) + 6;
        const int skip = std::int64_t(it->first) < from ? int(from - it->first) : 0;
        if (skip < it->count && !fn(base + size_t(skip) * size_t(m_recSize), it->first + skip, it->count - skip))
            return;
    }
}

void ParadoxTable::scan(std::int64_t from, const std::function<bool(std::int64_t, const RecordView &)> &fn)
{
    PxRecordView view(this, m_px.data(), fieldCount());
    walkBlocks(from, [&](const std::uint8_t *records, std::int64_t first, int count) {
        for (int i = 0; i < count; ++i) {
            view.set(records + size_t(i) * size_t(m_recSize));
            if (!fn(first + i, view))
                return false;
        }
        return true;
    });
}

void ParadoxTable::scanColumns(std::int64_t from, const std::function<bool(const RecordRun &)> &fn)
{
    // One run per data block: its records lie one after the other.
    struct Run final : RecordRun {
        Run(const ParadoxTable *t, const PxField *fields, int n, int recSize) : view(t, fields, n), recSize(recSize) {}
        std::int64_t firstRecNo() const override { return first; }
        int count() const override { return n; }
        void column(int field, FieldValue *out) const override { view.column(records, recSize, n, field, out); }
        PxRecordView view;
        int recSize;
        const std::uint8_t *records = nullptr;
        std::int64_t first = 0;
        int n = 0;
    } run(this, m_px.data(), fieldCount(), m_recSize);
    walkBlocks(from, [&](const std::uint8_t *records, std::int64_t first, int count) {
        run.records = records;
        run.first = first;
        run.n = count;
        return fn(run);
    });
}

QVariant ParadoxTable::decode(int field, const std::uint8_t *rec) const
{
    const PxField &f = px(field);
    const std::uint8_t *p = rec + f.offset;
    switch (f.code) {
    case pxAlpha: {
        const auto len = strnlen(reinterpret_cast<const char *>(p), size_t(f.length));
        if (len == 0)
            return {};
        return decodeText(QByteArrayView(reinterpret_cast<const char *>(p), qsizetype(len)), m_codePage);
    }
    case pxBytes:
        if (allZero(p, f.length))
            return {};
        return QByteArray(reinterpret_cast<const char *>(p), f.length);
    case pxShort:
    case pxLong:
    case pxAutoInc:
        if (allZero(p, f.length))
            return {};
        return decodeInt(p, f.length);
    case pxDate: {
        if (allZero(p, 4))
            return {};
        const QDate d = QDate::fromJulianDay(decodeInt(p, 4) + JulianOfDayZero);
        return d.isValid() ? QVariant(d) : QVariant();
    }
    case pxTime: {
        if (allZero(p, 4))
            return {};
        const std::int32_t ms = decodeInt(p, 4);
        if (ms < 0 || ms >= MsPerDay)
            return {};
        return QTime::fromMSecsSinceStartOfDay(ms);
    }
    case pxTimestamp: {
        if (allZero(p, 8))
            return {};
        const double v = decodeDouble(p);
        if (!std::isfinite(v) || std::fabs(v) > 1e17)
            return {};
        const std::int64_t ms = std::llround(v);
        std::int64_t days = ms / MsPerDay;
        std::int64_t rest = ms % MsPerDay;
        if (rest < 0) {
            rest += MsPerDay;
            --days;
        }
        const QDate d = QDate::fromJulianDay(days + JulianOfDayZero);
        return d.isValid() ? QVariant(QDateTime(d, QTime::fromMSecsSinceStartOfDay(int(rest)))) : QVariant();
    }
    case pxNumber:
    case pxMoney:
        if (allZero(p, 8))
            return {};
        return decodeDouble(p);
    case pxBcd:
        if (bcdIsNull(p))
            return {};
        return decodeBcd(p);
    case pxLogical:
        if (*p == 0)
            return {};
        return bool(*p & 0x7F);
    default: {
        const QByteArray data = blobData(field, rec);
        if (data.isNull())
            return {};
        if (f.code == pxMemo || f.code == pxFmtMemo)
            return decodeText(data, m_codePage);
        return data;
    }
    }
}

fs::File &ParadoxTable::blobFile(bool forWrite) const
{
    // A handle opened for reading a blob must not serve a later write.
    if (m_mb.isOpen() && forWrite && !m_readOnly && !m_mbWritable)
        m_mb.close();
    if (!m_mb.isOpen()) {
        const QString path = companionPath(m_path, QStringLiteral("mb"));
        if (!fs::exists(path)) {
            if (!forWrite)
                throw EDBEngineError(QStringLiteral("Blob file %1 of Paradox table %2 is missing").arg(path, m_path));
            fs::File created(path, fs::OpenMode::Truncate);
            std::uint8_t head[MbBlock] = {};
            head[1] = 1;
            head[3] = 1;
            put16(head + 0x0B, 0x1000);
            put16(head + 0x0D, 0x1000);
            head[0x10] = 0x10;
            put16(head + 0x11, 64);
            put16(head + 0x13, 0x0800);
            created.writeAt(0, head, MbBlock);
        }
        m_mbWritable = forWrite && !m_readOnly;
        m_mb.open(path, m_mbWritable ? fs::OpenMode::ReadWrite : fs::OpenMode::ReadOnly);
        m_mbSize = m_mb.size();
    }
    return m_mb;
}

QByteArray ParadoxTable::blobData(int field, const std::uint8_t *rec) const
{
    const PxField &f = px(field);
    const std::uint8_t *p = rec + f.offset;
    const int inlineLen = f.length - BlobLeader;
    const std::uint32_t offset = le32(p + inlineLen);
    const std::uint32_t length = le32(p + inlineLen + 4);
    if (length == 0)
        return {};
    const QString &name = m_fields[field].name;
    if (offset == 0) {
        if (length > std::uint32_t(inlineLen))
            fail(QStringLiteral("blob of field \"%1\" claims %2 bytes but has no blob file offset").arg(name).arg(length));
        return QByteArray(reinterpret_cast<const char *>(p), int(length));
    }
    fs::File &mb = blobFile(false);
    const QString mbPath = mb.path();
    const auto bad = [&](const QString &what) -> void {
        throw EDBEngineError(QStringLiteral("Corrupt Paradox blob file %1 (field \"%2\" of %3): %4").arg(mbPath, name, m_path, what));
    };
    const std::int64_t block = offset & 0xFFFFFF00u;
    const int index = int(offset & 0xFF);
    if (block + MbBlock > m_mbSize && block + 12 > m_mbSize)
        bad(QStringLiteral("blob offset %1 past the end of the file (%2 bytes)").arg(block).arg(m_mbSize));
    std::uint8_t head[12 + 64 * 5] = {};
    const std::int64_t headLen = std::min<std::int64_t>(sizeof head, m_mbSize - block);
    mb.readExactly(block, head, headLen, "blob block header");
    std::int64_t dataAt = 0;
    if (index == 0xFF) {
        if (head[0] != 2)
            bad(QStringLiteral("block at %1 is not a blob block (type %2)").arg(block).arg(head[0]));
        if (le32(head + 3) != length)
            bad(QStringLiteral("blob length %1 does not match the record's %2").arg(le32(head + 3)).arg(length));
        if (9 + std::int64_t(length) > std::int64_t(le16(head + 1)) * MbBlock)
            bad(QStringLiteral("blob of %1 bytes does not fit in its %2 blocks").arg(length).arg(le16(head + 1)));
        dataAt = block + 9;
    } else {
        if (head[0] != 3)
            bad(QStringLiteral("block at %1 is not a suballocated block (type %2)").arg(block).arg(head[0]));
        if (index >= 64 || headLen < 12 + (index + 1) * 5)
            bad(QStringLiteral("suballocation entry %1 out of range").arg(index));
        const std::uint8_t *e = head + 12 + index * 5;
        const std::int64_t start = std::int64_t(e[0]) * 16;
        const std::int64_t len = e[1] == 0 ? -1 : (std::int64_t(e[1]) - 1) * 16 + e[4];
        if (len != std::int64_t(length))
            bad(QStringLiteral("suballocated blob length %1 does not match the record's %2").arg(len).arg(length));
        if (start < 12 + 64 * 5 || start + len > MbBlock)
            bad(QStringLiteral("suballocated blob at %1 leaves its block").arg(start));
        dataAt = block + start;
    }
    if (dataAt + std::int64_t(length) > m_mbSize)
        bad(QStringLiteral("blob of %1 bytes at %2 extends past the end of the file (%3 bytes)").arg(length).arg(dataAt).arg(m_mbSize));
    QByteArray data(qsizetype(length), Qt::Uninitialized);
    mb.readExactly(dataAt, data.data(), length, "blob");
    return data;
}


// ---- the record view -----------------------------------------------------------------------------

[[noreturn]] Q_DECL_COLD_FUNCTION void badFieldIndex(int field)
{
    throw EDBEngineError(QStringLiteral("Field index %1 out of range").arg(field));
}

#define VANDRA_PX_FIELD(field)                                                                      \
    if (Q_UNLIKELY(unsigned(field) >= m_count))                                                    \
        badFieldIndex(field);                                                                      \
    const PxField &f = m_px[field];                                                                \
    const std::uint8_t *p = m_rec + f.offset

bool PxRecordView::isNull(int field) const
{
    VANDRA_PX_FIELD(field);
    switch (f.code) {
    case pxAlpha:
    case pxLogical: return p[0] == 0;
    case pxBcd: return bcdIsNull(p);
    default:
        if (isBlobCode(f.code))
            return le32(p + f.length - BlobLeader + 4) == 0;
        return allZero(p, f.length);
    }
}

std::int64_t PxRecordView::asInt64(int field) const
{
    VANDRA_PX_FIELD(field);
    switch (f.code) {
    case pxShort:
    case pxLong:
    case pxAutoInc:
    case pxTime: return allZero(p, f.length) ? 0 : decodeInt(p, f.length);
    case pxDate: return allZero(p, 4) ? 0 : decodeInt(p, 4) + JulianOfDayZero;
    case pxNumber:
    case pxMoney: {
        const double v = allZero(p, 8) ? 0 : decodeDouble(p);
        return std::isfinite(v) && std::fabs(v) < 9.2e18 ? std::int64_t(v) : 0;
    }
    case pxTimestamp: {
        const double v = allZero(p, 8) ? 0 : decodeDouble(p);
        return std::isfinite(v) && std::fabs(v) < 9.2e18 ? std::llround(v) - MsPerDay : 0;
    }
    case pxBcd: {
        const double v = bcdIsNull(p) ? 0 : decodeBcd(p);
        return std::fabs(v) < 9.2e18 ? std::int64_t(v) : 0;
    }
    case pxLogical: return (p[0] & 0x7F) ? 1 : 0;
    default: return 0;
    }
}

double PxRecordView::asDouble(int field) const
{
    VANDRA_PX_FIELD(field);
    switch (f.code) {
    case pxNumber:
    case pxMoney:
        return load64be(p) == 0 ? 0.0 : decodeDouble(p);
    case pxTimestamp: return load64be(p) == 0 ? 0.0 : decodeDouble(p) - double(MsPerDay);
    case pxBcd: return bcdIsNull(p) ? 0.0 : decodeBcd(p);
    default: return double(asInt64(field));
    }
}

std::string_view PxRecordView::asBytes(int field) const
{
    VANDRA_PX_FIELD(field);
    const char *c = reinterpret_cast<const char *>(p);
    switch (f.code) {
    case pxAlpha: return std::string_view(c, strnlen(c, size_t(f.length)));
    case pxBytes: return std::string_view(c, size_t(f.length));
    default:
        if (isBlobCode(f.code)) {
            const int inlineLen = f.length - BlobLeader;
            const std::uint32_t length = le32(p + inlineLen + 4);
            if (le32(p + inlineLen) == 0 && length <= std::uint32_t(inlineLen))
                return std::string_view(c, length);
            m_scratch = m_table->blobData(field, m_rec);
            return std::string_view(m_scratch.constData(), size_t(m_scratch.size()));
        }
        return {};
    }
}

// One field of the record at `rec` as values() gives it.
Q_ALWAYS_INLINE void decodeFieldValue(const PxField &f, const std::uint8_t *rec, FieldValue &v)
{
    const std::uint8_t *p = rec + f.offset;
    v.i = 0;
    v.d = 0;
    v.bytes = {};
    switch (f.code) {
    case pxAlpha: {
        const char *c = reinterpret_cast<const char *>(p);
        const std::size_t len = strnlen(c, size_t(f.length));
        v.null = len == 0;
        v.bytes = std::string_view(c, len);
        break;
    }
    case pxShort:
    case pxLong:
    case pxAutoInc:
    case pxTime:
        v.null = allZero(p, f.length);
        v.i = v.null ? 0 : decodeInt(p, f.length);
        break;
    case pxDate:
        v.null = allZero(p, 4);
        v.i = v.null ? 0 : decodeInt(p, 4) + JulianOfDayZero;
        break;
    case pxNumber:
    case pxMoney:
        v.null = load64be(p) == 0;
        v.d = v.null ? 0.0 : decodeDouble(p);
        break;
    case pxTimestamp: {
        v.null = load64be(p) == 0;
        const double t = v.null ? 0 : decodeDouble(p);
        v.i = !v.null && std::isfinite(t) && std::fabs(t) < 9.2e18 ? std::llround(t) - MsPerDay : 0;
        break;
    }
    case pxBcd:
        v.null = bcdIsNull(p);
        v.d = v.null ? 0.0 : decodeBcd(p);
        break;
    case pxLogical:
        v.null = p[0] == 0;
        v.i = (p[0] & 0x7F) ? 1 : 0;
        break;
    case pxBytes:
        v.null = allZero(p, f.length);
        if (!v.null)
            v.bytes = std::string_view(reinterpret_cast<const char *>(p), size_t(f.length));
        break;
    default:
        v.null = isBlobCode(f.code) ? le32(p + f.length - BlobLeader + 4) == 0 : allZero(p, f.length);
        break;
    }
}

void PxRecordView::values(int first, int count, FieldValue *out) const
{
    if (Q_UNLIKELY(first < 0 || count < 0 || unsigned(first) + unsigned(count) > m_count))
        badFieldIndex(first < 0 ? first : first + count - 1);
    for (int k = 0; k < count; ++k)
        decodeFieldValue(m_px[first + k], m_rec, out[k]);
}

void PxRecordView::column(const std::uint8_t *records, int recSize, int count, int field, FieldValue *out) const
{
    if (Q_UNLIKELY(unsigned(field) >= m_count))
        badFieldIndex(field);
    const PxField &f = m_px[field];
    for (int i = 0; i < count; ++i)
        decodeFieldValue(f, records + size_t(i) * size_t(recSize), out[i]);
}

QVariant PxRecordView::value(int field) const
{
    VANDRA_PX_FIELD(field);
    Q_UNUSED(p);
    Q_UNUSED(f);
    return m_table->decode(field, m_rec);
}

#undef VANDRA_PX_FIELD

// ---- encoding ------------------------------------------------------------------------------------

void ParadoxTable::encodeRecord(const QVector<QVariant> &values, std::uint8_t *dst, const std::uint8_t *old,
                                std::vector<PendingBlob> &blobs)
{
    if (values.size() != fieldCount())
        throw EDBEngineError(QStringLiteral("%1 values given for the %2 fields of %3").arg(values.size()).arg(fieldCount()).arg(m_path));
    std::memset(dst, 0, size_t(m_recSize));
    for (int i = 0; i < fieldCount(); ++i) {
        const PxField &f = px(i);
        const FieldDesc &d = m_fields[i];
        const QVariant &v = values[i];
        std::uint8_t *p = dst + f.offset;
        const bool null = !v.isValid() || v.isNull();
        const auto bad = [&](const QString &why) {
            throw EDBEngineError(QStringLiteral("Field \"%1\" of %2: %3").arg(d.name, m_path, why));
        };
        // A character the table's code page lacks is refused, never written as '?'.
        const auto exactText = [&](const QString &text) {
            QByteArray out;
            qsizetype at = -1;
            if (!encodeTextExactly(text, m_codePage, &out, &at))
                bad(QStringLiteral("record %1: the character \"%2\" does not exist in code page %3")
                        .arg(m_encodingRecNo).arg(text.mid(at, text.at(at).isHighSurrogate() ? 2 : 1)).arg(m_codePage));
            return out;
        };
        if (null) {
            if (f.code == pxAutoInc) {
                if (old) {
                    std::memcpy(p, old + f.offset, 4);
                } else {
                    if (m_autoInc >= 0x7FFFFFFFu)
                        bad(QStringLiteral("the auto-increment counter is exhausted"));
                    encodeInt(p, 4, std::int32_t(++m_autoInc));
                }
                continue;
            }
            if (d.required && !m_forKey)
                bad(QStringLiteral("a value is required"));
            if (f.code == pxBcd)
                p[0] = std::uint8_t(f.sizeByte);
            continue;
        }
        bool ok = true;
        switch (f.code) {
        case pxAlpha: {
            const QByteArray bytes = exactText(v.toString());
            if (bytes.size() > f.length)
                bad(QStringLiteral("the value is longer than %1 characters").arg(f.length));
            std::memcpy(p, bytes.constData(), size_t(bytes.size()));
            break;
        }
        case pxBytes: {
            const QByteArray bytes = v.toByteArray();
            if (bytes.size() > f.length)
                bad(QStringLiteral("the value is longer than %1 bytes").arg(f.length));
            std::memcpy(p, bytes.constData(), size_t(bytes.size()));
            break;
        }
        case pxShort: {
            const qlonglong n = v.toLongLong(&ok);
            if (!ok || n < -32767 || n > 32767)
                bad(QStringLiteral("\"%1\" is not a short integer (-32767..32767)").arg(v.toString()));
            encodeInt(p, 2, std::int32_t(n));
            break;
        }
        case pxLong:
        case pxAutoInc: {
            const qlonglong n = v.toLongLong(&ok);
            if (!ok || n < -2147483647ll || n > 2147483647ll)
                bad(QStringLiteral("\"%1\" is not a long integer (-2147483647..2147483647)").arg(v.toString()));
            encodeInt(p, 4, std::int32_t(n));
            if (f.code == pxAutoInc && n > 0 && std::uint32_t(n) > m_autoInc)
                m_autoInc = std::uint32_t(n);
            break;
        }
        case pxNumber:
        case pxMoney:
        case pxBcd: {
            const double x = v.toDouble(&ok);
            if (!ok || !std::isfinite(x))
                bad(QStringLiteral("\"%1\" is not a number").arg(v.toString()));
            if (f.code == pxBcd) {
                if (!encodeBcd(p, x, f.sizeByte))
                    bad(QStringLiteral("%1 does not fit in %2 digits before the point").arg(x).arg(32 - f.sizeByte));
            } else {
                encodeDouble(p, x);
            }
            break;
        }
        case pxDate: {
            const QDate date = v.toDate();
            if (!date.isValid())
                bad(QStringLiteral("\"%1\" is not a date").arg(v.toString()));
            const qint64 days = date.toJulianDay() - JulianOfDayZero;
            if (days < -2147483647ll || days > 2147483647ll || days == 0)
                bad(QStringLiteral("the date is out of range"));
            encodeInt(p, 4, std::int32_t(days));
            break;
        }
        case pxTime: {
            const QTime time = v.toTime();
            if (!time.isValid())
                bad(QStringLiteral("\"%1\" is not a time").arg(v.toString()));
            encodeInt(p, 4, time.msecsSinceStartOfDay());
            break;
        }
        case pxTimestamp: {
            const QDateTime dt = v.typeId() == QMetaType::QDate ? QDateTime(v.toDate(), QTime(0, 0)) : v.toDateTime();
            if (!dt.isValid())
                bad(QStringLiteral("\"%1\" is not a date and time").arg(v.toString()));
            const double ms = double(dt.date().toJulianDay() - JulianOfDayZero) * double(MsPerDay) + dt.time().msecsSinceStartOfDay();
            encodeDouble(p, ms);
            break;
        }
        case pxLogical:
            p[0] = v.toBool() ? 0x81 : 0x80;
            break;
        default: {
            QByteArray data = (f.code == pxMemo || f.code == pxFmtMemo) ? exactText(v.toString()) : v.toByteArray();
            if (data.isEmpty())
                break;
            if (data.size() > 0x7FFFFFF0)
                bad(QStringLiteral("the value is too large"));
            const int inlineLen = f.length - BlobLeader;
            std::memcpy(p, data.constData(), size_t(std::min<qsizetype>(inlineLen, data.size())));
            put32(p + inlineLen + 4, std::uint32_t(data.size()));
            put16(p + inlineLen + 8, 1);
            if (data.size() > inlineLen)
                blobs.push_back({i, std::move(data)});
            break;
        }
        }
    }
}

// ---- writing in place ----------------------------------------------------------------------------
// A write touches the records of one or two blocks, the headers of the blocks whose links change and
// the table header, never the rest of the file. Several writes make one change; the file layer's
// journal (the caller's transaction, or one of this call's own) makes that change whole or absent.

std::int64_t ParadoxTable::blockNumber(const BlockRef &b) const { return (b.offset - m_headerSize) / m_blockSize + 1; }

std::int64_t ParadoxTable::perBlock() const { return (m_blockSize - 6) / m_recSize; }

void ParadoxTable::requireWritable()
{
    if (!m_readOnlyReason.isEmpty())
        throw EDBEngineError(m_readOnlyReason);
    if (m_readOnly)
        throw EDBEngineError(QStringLiteral("Paradox table %1 is open read-only").arg(m_path));
    if (!m_writable) {
        m_file.open(m_path, fs::OpenMode::ReadWrite);
        m_writable = true;
    }
}

void ParadoxTable::writeOp(const std::function<void()> &op)
{
    // The whole block list is read by the writes that renumber, move or append (prepareWrite); a
    // post in place finds its block through the .PX, as a read does.
    requireWritable();
    for (Secondary &sec : m_secondaries)
        sec.x->requireWritable();
    std::unique_ptr<fs::Journal> own;
    if (!fs::Journal::current())
        own = std::make_unique<fs::Journal>(QFileInfo(m_path).absolutePath());
    fs::JournalScope scope(own ? own.get() : fs::Journal::current());
    try {
        op();
        m_cacheBlock = -1;
        m_treeBlock.number = 0;
        if (own)
            own->commit();
    } catch (...) {
        m_cacheBlock = -1;
        m_treeBlock.number = 0;
        m_lastWrittenAt = -1;
        if (own && own->isActive()) {
            try {
                own->rollback();
            } catch (...) {
                // The write's error is the one to report; the journal stays for the next open to finish.
            }
        }
        resyncFromDisk();
        throw;
    }
}

void ParadoxTable::readBlockRecords(std::size_t i, std::vector<std::uint8_t> &out)
{
    const BlockRef &b = m_dir[i];
    out.resize(size_t(b.count) * size_t(m_recSize));
    if (b.offset == m_lastWrittenAt && m_lastWritten.size() == out.size()) {
        out = m_lastWritten;
        return;
    }
    if (b.count > 0)
        m_file.readExactly(b.offset + 6, out.data(), std::int64_t(out.size()), "data block");
    m_lastWrittenAt = b.offset;
    m_lastWritten = out;
}

void ParadoxTable::keepBlock(std::size_t i, const std::uint8_t *records, int count)
{
    m_lastWrittenAt = m_dir[i].offset;
    m_lastWritten.assign(records, records + size_t(count) * size_t(m_recSize));
}

void ParadoxTable::writeBlockHeader(std::size_t i)
{
    const BlockRef &b = m_dir[i];
    std::uint8_t h[6];
    put16(h, i + 1 < m_dir.size() ? std::uint32_t(blockNumber(m_dir[i + 1])) : 0);
    put16(h + 2, i > 0 ? std::uint32_t(blockNumber(m_dir[i - 1])) : 0);
    put16(h + 4, std::uint16_t(std::int16_t((b.count - 1) * m_recSize)));
    m_file.writeAt(b.offset, h, 6);
}

void ParadoxTable::renumberFrom(std::size_t i)
{
    for (; i < m_dir.size(); ++i)
        m_dir[i].first = i == 0 ? 0 : m_dir[i - 1].first + m_dir[i - 1].count;
}

void ParadoxTable::writeTableHeader()
{
    extendDirectory(-1);
    auto *h = reinterpret_cast<std::uint8_t *>(m_header.data());
    put32(h + hdr::Records, std::uint32_t(m_count));
    put16(h + hdr::BlocksInUse, std::uint32_t(m_dir.size()));
    put16(h + hdr::FileBlocks, std::uint32_t(m_fileBlocks));
    put16(h + hdr::FirstBlock, m_dir.empty() ? 0 : std::uint32_t(blockNumber(m_dir.front())));
    put16(h + hdr::LastBlock, m_dir.empty() ? 0 : std::uint32_t(blockNumber(m_dir.back())));
    put16(h + hdr::MaxBlocks, std::uint32_t(m_fileBlocks));
    // Blocks outside the chain are ours to reuse: a free list another program kept is dropped, never
    // left pointing at a block that holds records again.
    put16(h + hdr::FirstFreeBlock, 0);
    if (m_version >= 5)
        put32(h + hdr::AutoInc, m_autoInc);
    // Only the fixed part changes (counts, blocks, the counter); the field list stays as it is.
    m_file.writeAt(0, m_header.constData(), hdr::MinSize);
}

// A new block at the end of the file, linked after block `after` (-1: first), holding `records`.
std::size_t ParadoxTable::addBlock(std::ptrdiff_t after, const std::uint8_t *records, int count)
{
    extendDirectory(-1);
    if (m_count + count > 0x7FFFFFFF || (m_free.empty() && m_fileBlocks >= 0xFFFF))
        throw EDBEngineError(QStringLiteral("Paradox table %1 is full (%2 blocks of %3 bytes)").arg(m_path).arg(0xFFFF).arg(m_blockSize));
    std::int64_t number = 0;
    if (!m_free.empty()) {
        number = m_free.back();
        m_free.pop_back();
    } else {
        number = ++m_fileBlocks;
    }
    BlockRef b{m_headerSize + (number - 1) * m_blockSize, count, 0};
    m_lastWrittenAt = -1;
    const std::size_t at = std::size_t(after + 1);
    m_dir.insert(m_dir.begin() + std::ptrdiff_t(at), b);
    m_firstKeys.insert(m_firstKeys.begin() + std::ptrdiff_t(at), QByteArray());
    renumberFrom(at);
    std::vector<std::uint8_t> block(size_t(m_blockSize), 0);
    put16(block.data(), at + 1 < m_dir.size() ? std::uint32_t(blockNumber(m_dir[at + 1])) : 0);
    put16(block.data() + 2, at > 0 ? std::uint32_t(blockNumber(m_dir[at - 1])) : 0);
    put16(block.data() + 4, std::uint16_t(std::int16_t((count - 1) * m_recSize)));
    if (count > 0)
        std::memcpy(block.data() + 6, records, size_t(count) * size_t(m_recSize));
    m_file.writeAt(b.offset, block.data(), m_blockSize);
    m_fileSize = std::max(m_fileSize, b.offset + m_blockSize);
    if (at > 0)
        writeBlockHeader(at - 1);
    if (at + 1 < m_dir.size())
        writeBlockHeader(at + 1);
    treeAdd(at);
    return at;
}

const QByteArray &ParadoxTable::firstKey(std::size_t i)
{
    QByteArray &k = m_firstKeys[i];
    if (k.isEmpty() && m_dir[i].count > 0) {
        k.resize(m_keyLen);
        m_file.readExactly(m_dir[i].offset + 6, k.data(), m_keyLen, "data block");
    }
    return k;
}

// Where a record with key `key` goes in a keyed table: the global position, and whether a record
// with that key is already there. Reads the first key of O(log blocks) blocks and one block.
ParadoxTable::KeyPlace ParadoxTable::findKey(const std::uint8_t *key)
{
    extendDirectory(-1);
    KeyPlace place;
    if (m_count == 0)
        return place;
    std::size_t lo = 0, hi = m_dir.size();   // find the last non-empty block whose first key <= key
    std::ptrdiff_t found = -1;
    while (lo < hi) {
        const std::size_t mid = lo + (hi - lo) / 2;
        std::size_t probe = mid;
        while (probe < hi && m_dir[probe].count == 0)
            ++probe;
        if (probe == hi) {
            hi = mid;
            continue;
        }
        if (compareKeys(reinterpret_cast<const std::uint8_t *>(firstKey(probe).constData()), key, int(m_keyParts.size())) <= 0) {
            found = std::ptrdiff_t(probe);
            lo = probe + 1;
        } else {
            hi = mid;
        }
    }
    if (found < 0)
        return place;   // before every record
    std::vector<std::uint8_t> recs;
    readBlockRecords(size_t(found), recs);
    const BlockRef &b = m_dir[size_t(found)];
    int l = 0, h = b.count;
    while (l < h) {
        const int mid = (l + h) / 2;
        if (compareKeys(recs.data() + size_t(mid) * size_t(m_recSize), key, int(m_keyParts.size())) < 0)
            l = mid + 1;
        else
            h = mid;
    }
    place.position = b.first + l;
    place.exists = l < b.count && compareKeys(recs.data() + size_t(l) * size_t(m_recSize), key, int(m_keyParts.size())) == 0;
    return place;
}

// Where record `recNo` is in the file, right after recordInFile() found it: through the block list
// where that reaches so far, else through the block the .PX led to.
std::int64_t ParadoxTable::recordOffset(std::int64_t recNo)
{
    if (recNo >= m_dirTotal && m_treeBlock.number && recNo >= m_treeFirst && recNo < m_treeFirst + m_treeBlock.count)
        return m_headerSize + std::int64_t(m_treeBlock.number - 1) * m_blockSize + 6 + (recNo - m_treeFirst) * m_recSize;
    extendDirectory(recNo);
    const BlockRef &b = m_dir[blockOf(recNo)];
    return b.offset + 6 + (recNo - b.first) * m_recSize;
}

std::size_t ParadoxTable::blockOf(std::int64_t recNo) const
{
    auto it = std::upper_bound(m_dir.begin(), m_dir.end(), recNo, [](std::int64_t r, const BlockRef &b) { return r < b.first; });
    return std::size_t(it - m_dir.begin()) - 1;
}

void ParadoxTable::insertAt(std::int64_t at, const std::uint8_t *rec)
{
    extendDirectory(-1);
    if (m_dir.empty()) {
        addBlock(-1, rec, 1);
        ++m_count;
        return;
    }
    std::size_t i = at >= m_count ? m_dir.size() - 1 : blockOf(at);
    if (at < m_count && i > 0 && at == m_dir[i].first && m_dir[i - 1].count < perBlock())
        --i;   // the end of the block before has room: no record moves
    BlockRef &b = m_dir[i];
    const int local = int(at - b.first);
    std::vector<std::uint8_t> recs;
    readBlockRecords(i, recs);
    recs.insert(recs.begin() + std::ptrdiff_t(size_t(local) * size_t(m_recSize)), rec, rec + m_recSize);
    if (b.count < perBlock()) {
        ++b.count;
        m_file.writeAt(b.offset + 6 + std::int64_t(local) * m_recSize, recs.data() + size_t(local) * size_t(m_recSize),
                       std::int64_t(b.count - local) * m_recSize);
        keepBlock(i, recs.data(), b.count);
        writeBlockHeader(i);
        if (local == 0)
            m_firstKeys[i].clear();
        treeSync(i);
        renumberFrom(i + 1);
        ++m_count;
        return;
    }
    // Full: an append to the last block starts a new one; otherwise the block splits in two.
    const int total = b.count + 1;
    const int keep = (local == b.count && i + 1 == m_dir.size()) ? b.count : total / 2;
    const std::uint8_t *moved = recs.data() + size_t(keep) * size_t(m_recSize);
    const int movedCount = total - keep;
    if (local < keep)
        m_file.writeAt(b.offset + 6 + std::int64_t(local) * m_recSize, recs.data() + size_t(local) * size_t(m_recSize),
                       std::int64_t(keep - local) * m_recSize);
    b.count = keep;
    keepBlock(i, recs.data(), keep);
    if (local == 0)
        m_firstKeys[i].clear();
    addBlock(std::ptrdiff_t(i), moved, movedCount);   // rewrites this block's header with its new link
    treeSync(i);
    ++m_count;
}

void ParadoxTable::eraseAt(std::int64_t at)
{
    extendDirectory(-1);
    const std::size_t i = blockOf(at);
    BlockRef &b = m_dir[i];
    const int local = int(at - b.first);
    std::vector<std::uint8_t> recs;
    readBlockRecords(i, recs);
    recs.erase(recs.begin() + std::ptrdiff_t(size_t(local) * size_t(m_recSize)),
               recs.begin() + std::ptrdiff_t(size_t(local + 1) * size_t(m_recSize)));
    --b.count;
    --m_count;
    m_firstKeys[i].clear();
    m_lastWrittenAt = -1;
    if (b.count == 0) {
        // An empty block leaves the chain; the next new block takes its place in the file.
        m_free.push_back(int(blockNumber(b)));
        if (m_tree && !m_bulk)
            m_tree->remove(b.first);
        m_dir.erase(m_dir.begin() + std::ptrdiff_t(i));
        m_firstKeys.erase(m_firstKeys.begin() + std::ptrdiff_t(i));
        if (i > 0)
            writeBlockHeader(i - 1);
        if (i < m_dir.size())
            writeBlockHeader(i);
        renumberFrom(i);
        return;
    }
    if (local < b.count)
        m_file.writeAt(b.offset + 6 + std::int64_t(local) * m_recSize, recs.data() + size_t(local) * size_t(m_recSize),
                       std::int64_t(b.count - local) * m_recSize);
    keepBlock(i, recs.data(), b.count);
    writeBlockHeader(i);
    treeSync(i);
    renumberFrom(i + 1);
}

// Appends records after the last one: the last block's room first, then whole new blocks.
void ParadoxTable::appendSequential(const std::uint8_t *recs, std::int64_t n)
{
    extendDirectory(-1);
    const std::int64_t per = perBlock();
    while (n > 0) {
        if (!m_dir.empty() && m_dir.back().count < per) {
            const std::size_t i = m_dir.size() - 1;
            BlockRef &b = m_dir[i];
            const int take = int(std::min<std::int64_t>(n, per - b.count));
            m_file.writeAt(b.offset + 6 + std::int64_t(b.count) * m_recSize, recs, std::int64_t(take) * m_recSize);
            m_lastWrittenAt = -1;
            if (b.count == 0)
                m_firstKeys[i].clear();
            b.count += take;
            writeBlockHeader(i);
            treeSync(i);
            m_count += take;
            recs += size_t(take) * size_t(m_recSize);
            n -= take;
            continue;
        }
        const int take = int(std::min<std::int64_t>(n, per));
        addBlock(std::ptrdiff_t(m_dir.size()) - 1, recs, take);
        m_count += take;
        recs += size_t(take) * size_t(m_recSize);
        n -= take;
    }
}

void ParadoxTable::writeBlobs(std::uint8_t *rec, const std::vector<PendingBlob> &blobs)
{
    for (const PendingBlob &b : blobs) {
        const PxField &f = px(b.field);
        put32(rec + f.offset + f.length - BlobLeader, appendBlob(b.data));
    }
}

std::int64_t ParadoxTable::appendRecord(const QVector<QVariant> &values)
{
    std::int64_t at = 0;
    writeOp([&] {
        std::vector<std::uint8_t> rec(static_cast<size_t>(m_recSize));
        std::vector<PendingBlob> blobs;
        m_encodingRecNo = m_count;
        encodeRecord(values, rec.data(), nullptr, blobs);
        at = m_count;
        if (m_keyFields > 0) {
            const KeyPlace place = findKey(rec.data());
            if (place.exists)
                throw EDBEngineError(QStringLiteral("Key violation in %1").arg(m_path));
            at = place.position;
        }
        writeBlobs(rec.data(), blobs);
        insertAt(at, rec.data());
        secondaryInsert(rec.data(), at);
        writeTableHeader();
    });
    return at;
}

void ParadoxTable::updateRecord(std::int64_t recNo, const QVector<QVariant> &values)
{
    if (recNo < 0 || recNo >= m_count)
        throw EDBEngineError(QStringLiteral("Record number %1 out of range in %2 (%3 records)").arg(recNo).arg(m_path).arg(m_count));
    writeOp([&] {
        const std::uint8_t *slot = recordInFile(recNo);
        const std::vector<std::uint8_t> old(slot, slot + m_recSize);
        const std::int64_t at = recordOffset(recNo);
        std::vector<std::uint8_t> rec(static_cast<size_t>(m_recSize));
        std::vector<PendingBlob> blobs;
        m_encodingRecNo = recNo;
        encodeRecord(values, rec.data(), old.data(), blobs);
        const bool moves = m_keyFields > 0 && std::memcmp(old.data(), rec.data(), size_t(m_keyLen)) != 0;
        if (moves && findKey(rec.data()).exists)
            throw EDBEngineError(QStringLiteral("Key violation in %1").arg(m_path));
        writeBlobs(rec.data(), blobs);
        if (!moves) {
            m_file.writeAt(at, rec.data(), m_recSize);
            m_lastWrittenAt = -1;
            if (m_version >= 5 && le32(reinterpret_cast<const std::uint8_t *>(m_header.constData()) + hdr::AutoInc) != m_autoInc)
                writeTableHeader();
            secondaryUpdate(old.data(), rec.data(), recNo);
            return;
        }
        eraseAt(recNo);
        const std::int64_t to = findKey(rec.data()).position;
        insertAt(to, rec.data());
        secondaryUpdate(old.data(), rec.data(), to);
        writeTableHeader();
    });
}

void ParadoxTable::deleteRecord(std::int64_t recNo)
{
    if (recNo < 0 || recNo >= m_count)
        throw EDBEngineError(QStringLiteral("Record number %1 out of range in %2 (%3 records)").arg(recNo).arg(m_path).arg(m_count));
    writeOp([&] {
        const std::uint8_t *slot = recordInFile(recNo);
        const std::vector<std::uint8_t> old(slot, slot + m_recSize);
        eraseAt(recNo);
        secondaryErase(old.data(), recNo);
        writeTableHeader();
    });
}

std::int64_t ParadoxTable::appendRecords(const std::function<bool(QVector<QVariant> &)> &next)
{
    const std::int64_t countBefore = m_count;
    writeOp([&] {
        QVector<QVariant> values;
        std::vector<std::uint8_t> rows;
        std::vector<std::uint8_t> rec(static_cast<size_t>(m_recSize));
        std::vector<PendingBlob> blobs;
        m_encodingRecNo = 0;
        while (next(values)) {
            blobs.clear();
            encodeRecord(values, rec.data(), nullptr, blobs);
            ++m_encodingRecNo;
            writeBlobs(rec.data(), blobs);
            rows.insert(rows.end(), rec.begin(), rec.end());
        }
        const std::int64_t n = std::int64_t(rows.size() / size_t(m_recSize));
        const size_t rs = size_t(m_recSize), kl = size_t(m_keyLen);
        // The index files are written anew once the records are in, not entry by entry.
        m_bulk = m_tree || !m_secondaries.empty();
        struct BulkEnd {
            bool &flag;
            ~BulkEnd() { flag = false; }
        } bulkEnd{m_bulk};
        if (m_keyFields == 0) {
            appendSequential(rows.data(), n);   // unkeyed tables with index files are read-only
        } else {
            std::vector<std::int64_t> order(static_cast<size_t>(n));
            for (std::int64_t i = 0; i < n; ++i)
                order[size_t(i)] = i;
            const std::uint8_t *base = rows.data();
            std::stable_sort(order.begin(), order.end(), [&](std::int64_t a, std::int64_t b) {
                return std::memcmp(base + size_t(a) * rs, base + size_t(b) * rs, kl) < 0;
            });
            std::vector<std::uint8_t> sorted(rows.size());
            for (size_t i = 0; i < order.size(); ++i) {
                std::memcpy(sorted.data() + i * rs, base + size_t(order[i]) * rs, rs);
                if (i > 0 && std::memcmp(sorted.data() + i * rs, sorted.data() + (i - 1) * rs, kl) == 0)
                    throw EDBEngineError(QStringLiteral("Key violation in %1").arg(m_path));
            }
            // The usual bulk load comes after every key there is: one sequential append.
            std::vector<std::uint8_t> last;
            if (m_count > 0) {
                const std::uint8_t *l = recordInFile(m_count - 1);
                last.assign(l, l + kl);
            }
            if (n > 0 && (last.empty() || std::memcmp(sorted.data(), last.data(), kl) > 0)) {
                appendSequential(sorted.data(), n);
            } else {
                for (std::int64_t i = 0; i < n; ++i)
                    if (findKey(sorted.data() + size_t(i) * rs).exists)
                        throw EDBEngineError(QStringLiteral("Key violation in %1").arg(m_path));
                for (std::int64_t i = 0; i < n; ++i) {
                    const std::uint8_t *r = sorted.data() + size_t(i) * rs;
                    const std::int64_t to = findKey(r).position;
                    insertAt(to, r);
                    secondaryInsert(r, to);
                }
            }
        }
        if (m_bulk)
            rebuildIndexFiles();
        writeTableHeader();
    });
    return m_count - countBefore;
}

std::uint32_t ParadoxTable::appendBlob(const QByteArray &data)
{
    fs::File &mb = blobFile(true);
    const std::int64_t at = (m_mbSize + MbBlock - 1) / MbBlock * MbBlock;
    if (at > 0xFFFFFF00ll)
        throw EDBEngineError(QStringLiteral("Blob file %1 is full").arg(mb.path()));
    const std::int64_t chunks = (9 + data.size() + MbBlock - 1) / MbBlock;
    if (chunks > 0xFFFF)
        throw EDBEngineError(QStringLiteral("Blob of %1 bytes is too large for a Paradox blob file").arg(data.size()));
    std::vector<std::uint8_t> block(size_t(chunks) * MbBlock, 0);
    block[0] = 2;
    put16(block.data() + 1, std::uint32_t(chunks));
    put32(block.data() + 3, std::uint32_t(data.size()));
    put16(block.data() + 7, 1);
    std::memcpy(block.data() + 9, data.constData(), size_t(data.size()));
    mb.writeAt(at, block.data(), std::int64_t(block.size()));
    m_mbSize = at + std::int64_t(block.size());
    return std::uint32_t(at) | 0xFFu;
}

void ParadoxTable::reload()
{
    // The block list changes only with the header (counts, blocks, links' ends); an update by another
    // writer changes records only, and the cached block goes either way.
    m_cacheBlock = -1;
    m_treeBlock.number = 0;
    m_lastWrittenAt = -1;
    QByteArray now(m_headerSize, Qt::Uninitialized);
    m_fileSize = m_file.size();
    if (m_fileSize < m_headerSize)
        fail(QStringLiteral("truncated header (%1 bytes)").arg(m_fileSize));
    m_file.readExactly(0, now.data(), m_headerSize, "header");
    if (now != m_header) {
        parseHeader();
        readDirectory();
        applyDeclaredFields();
    }
    if (m_mb.isOpen())
        m_mbSize = m_mb.size();
    if (m_tree)
        m_tree->reload();
    for (Secondary &sec : m_secondaries)
        sec.x->reload();
}

// After a failed write the files hold the old table again (the journal put it back) or, when only
// the journal's last step failed, the new one: read back whichever it is, so that this object
// describes the file again. The write's error is the one reported; a failure here keeps the state.
bool ParadoxTable::resyncFromDisk() noexcept
{
    try {
        fs::File file(m_path, m_writable ? fs::OpenMode::ReadWrite : fs::OpenMode::ReadOnly);
        m_file = std::move(file);
        m_fileSize = m_file.size();
        parseHeader();
        readDirectory();
        applyDeclaredFields();
        m_cacheBlock = -1;
        m_treeBlock.number = 0;
        m_lastWrittenAt = -1;
        if (m_mb.isOpen())
            m_mbSize = m_mb.size();
        if (m_tree)
            m_tree->reload(true);
        bool ok = true;
        for (Secondary &sec : m_secondaries)
            ok = sec.x->resyncFromDisk() && ok;
        return ok;
    } catch (...) {
        return false;
    }
}

// ---- Paradox's own index files ---------------------------------------------------------------------

void ParadoxTable::openIndexFiles()
{
    // A file that cannot be kept true (or read) leaves the table to reading, naming it.
    const auto refuseWrites = [&](const QString &file, const QString &why) {
        if (!m_readOnly && m_readOnlyReason.isEmpty()) {
            m_readOnly = true;
            m_readOnlyReason = unmaintainedIndexReason(m_path, file, QStringLiteral("Paradox index file")) + QStringLiteral(" (%1)").arg(why);
        }
    };
    if (m_keyFields > 0) {
        const QString px = companionPath(m_path, QStringLiteral("px"));
        if (fs::exists(px)) {
            try {
                m_tree = std::make_unique<PxTree>(px, m_keyLen);
            } catch (const EDBEngineError &e) {
                refuseWrites(px, e.Message());
            }
        }
    }
    static const QRegularExpression secondaryName(QStringLiteral("^x([0-9a-f]{2}|g[0-9a-f])$"));
    QStringList files = companionFiles(m_path, [](const QString &suffix) { return secondaryName.match(suffix).hasMatch(); });
    files.sort(Qt::CaseInsensitive);
    for (const QString &file : files) {
        const QString suffix = QFileInfo(file).suffix();
        const bool composite = suffix.at(1).toLower() == QLatin1Char('g');
        try {
            Secondary sec;
            sec.x = std::make_unique<ParadoxTable>(file, m_readOnly, true);
            ParadoxTable &x = *sec.x;
            const auto bad = [&](const QString &why) {
                throw EDBEngineError(QStringLiteral("Corrupt Paradox index file %1: %2").arg(file, why));
            };
            int indexed = -1;   // fields of the table in the index
            for (int i = 0; i < x.fieldCount(); ++i)
                if (x.m_fields[i].name.compare(QLatin1String("Tup No"), Qt::CaseInsensitive) == 0)
                    indexed = i;
            sec.recordNumbers = indexed >= 0;
            if (!sec.recordNumbers)
                indexed = x.m_keyFields - m_keyFields;
            if (indexed < 1 || indexed > x.m_keyFields || (m_keyFields == 0 && !sec.recordNumbers))
                bad(QStringLiteral("its key does not fit the table's"));
            QStringList names, descNames;
            bool allDescending = true;
            for (int i = 0; i < indexed; ++i) {
                const int number = (x.m_fieldNumbers[size_t(i)] & 0x7FFF) - 1;
                const bool descending = x.m_fieldNumbers[size_t(i)] & 0x8000;
                if (number < 0 || number >= fieldCount() || px(number).code != x.px(i).code || px(number).length != x.px(i).length)
                    bad(QStringLiteral("indexed field %1 does not match the table's fields").arg(i + 1));
                sec.fields.push_back(number);
                names << m_fields[number].name;
                if (descending)
                    descNames << m_fields[number].name;
                allDescending = allDescending && descending;
                x.m_keyParts[size_t(i)].descending = descending;
            }
            if (!sec.recordNumbers)
                for (int i = 0; i < m_keyFields; ++i)
                    if (x.px(indexed + i).code != px(i).code || x.px(indexed + i).length != px(i).length)
                        bad(QStringLiteral("the primary key fields do not match the table's"));
            if (!composite) {
                bool ok = false;
                const int nn = suffix.mid(1).toInt(&ok, 16);
                if (!ok || indexed != 1 || nn != sec.fields.front() + 1)
                    bad(QStringLiteral("it indexes field %1, not field %2").arg(sec.fields.front() + 1).arg(suffix.mid(1)));
            }
            const bool caseInsensitive = composite && (x.m_indexFlags & 0x01);
            std::vector<std::pair<bool, bool>> options;
            for (int i = 0; i < indexed; ++i)
                options.emplace_back(caseInsensitive && x.px(i).code == pxAlpha, x.m_keyParts[size_t(i)].descending);
            x.setKeyOptions(options);
            sec.desc.name = composite && !x.m_indexName.isEmpty() ? x.m_indexName : names.join(QLatin1Char(';'));
            sec.desc.fields = names.join(QLatin1Char(';'));
            if (caseInsensitive)
                sec.desc.options |= ixCaseInsensitive;
            if (!descNames.isEmpty()) {
                if (allDescending)
                    sec.desc.options |= ixDescending;
                else
                    sec.desc.descFields = descNames.join(QLatin1Char(';'));
            }
            QString ySuffix = suffix;
            ySuffix[0] = suffix.at(0).isUpper() ? QLatin1Char('Y') : QLatin1Char('y');
            const QString y = companionPath(m_path, ySuffix);
            if (fs::exists(y))
                x.m_tree = std::make_unique<PxTree>(y, x.m_keyLen);
            else
                refuseWrites(file, QStringLiteral("Paradox index file without its %1").arg(QFileInfo(y).fileName()));
            if (sec.recordNumbers)
                refuseWrites(file, QStringLiteral("Paradox index file that is rebuilt, not maintained"));
            m_secondaries.push_back(std::move(sec));
        } catch (const EDBEngineError &e) {
            refuseWrites(file, e.Message());
        }
    }
}

void ParadoxTable::loadBlock(int number, LoadedBlock &out)
{
    if (number < 1 || number > m_fileBlocks)
        fail(QStringLiteral("block number %1 out of range (%2 blocks)").arg(number).arg(m_fileBlocks));
    const std::int64_t off = m_headerSize + std::int64_t(number - 1) * m_blockSize;
    std::uint8_t bh[6];
    if (off + 6 > m_fileSize)
        fail(QStringLiteral("block %1 lies past the end of the file").arg(number));
    m_file.readExactly(off, bh, 6, "block header");
    const int lastOffset = std::int16_t(le16(bh + 4));
    int count = 0;
    if (lastOffset >= 0) {
        if (lastOffset % m_recSize != 0 || lastOffset / m_recSize >= perBlock())
            fail(QStringLiteral("block %1 has an invalid record count").arg(number));
        count = lastOffset / m_recSize + 1;
    }
    out.number = number;
    out.next = le16(bh);
    out.prev = le16(bh + 2);
    out.count = count;
    out.records.resize(size_t(count) * size_t(m_recSize));
    if (count)
        m_file.readExactly(off + 6, out.records.data(), std::int64_t(out.records.size()), "data block");
}

int ParadoxTable::compareKeys(const std::uint8_t *a, const std::uint8_t *b, int parts) const
{
    if (m_plainKeys) {
        const int len = parts >= int(m_keyParts.size()) ? m_keyLen
                      : parts <= 0 ? 0 : m_keyParts[size_t(parts - 1)].offset + m_keyParts[size_t(parts - 1)].length;
        const int c = std::memcmp(a, b, size_t(len));
        return c < 0 ? -1 : c > 0;
    }
    for (int i = 0; i < parts && i < int(m_keyParts.size()); ++i) {
        const KeyPart &k = m_keyParts[size_t(i)];
        int c = 0;
        if (k.caseInsensitive) {
            for (int j = 0; j < k.length && c == 0; ++j) {
                const QChar ca = QChar::fromLatin1(char(a[k.offset + j])).toUpper(), cb = QChar::fromLatin1(char(b[k.offset + j])).toUpper();
                c = ca.unicode() < cb.unicode() ? -1 : ca.unicode() > cb.unicode();
            }
        } else {
            c = std::memcmp(a + k.offset, b + k.offset, size_t(k.length));
            c = c < 0 ? -1 : c > 0;
        }
        if (c)
            return k.descending ? -c : c;
    }
    return 0;
}

// The record number of the record with primary key `key`, -1 when there is none: through the .PX
// (one block per level and one data block), else through the block list.
std::int64_t ParadoxTable::locatePrimary(const std::uint8_t *key)
{
    if (m_count == 0)
        return -1;
    if (!m_tree) {
        const KeyPlace place = findKey(key);
        return place.exists ? place.position : -1;
    }
    PxTree::Leaf leaf;
    // Keys are unique: the block is the last one whose first key is not after the key.
    if (!m_tree->find([&](const std::uint8_t *e) { return compareKeys(e, key, m_keyFields); }, true, leaf))
        return -1;
    // The block stays at hand: the record is usually read next.
    if (m_treeBlock.number != leaf.dataBlock || m_treeFirst != leaf.firstRec) {
        m_treeBlock.number = 0;
        loadBlock(leaf.dataBlock, m_treeBlock);
        m_treeFirst = leaf.firstRec;
        if (m_treeBlock.count != leaf.count) {
            m_treeBlock.number = 0;
            fail(QStringLiteral("its primary index %1 counts %2 records in block %3, which holds %4")
                     .arg(m_tree->path()).arg(leaf.count).arg(leaf.dataBlock).arg(m_treeBlock.count));
        }
    }
    const LoadedBlock &b = m_treeBlock;
    int lo = 0, hi = b.count;
    while (lo < hi) {
        const int mid = (lo + hi) / 2;
        if (compareKeys(b.records.data() + size_t(mid) * size_t(m_recSize), key, m_keyFields) < 0)
            lo = mid + 1;
        else
            hi = mid;
    }
    if (lo < b.count && compareKeys(b.records.data() + size_t(lo) * size_t(m_recSize), key, m_keyFields) == 0)
        return leaf.firstRec + lo;
    return -1;
}

void ParadoxTable::treeSync(std::size_t i)
{
    if (!m_tree || m_bulk)
        return;
    const QByteArray &k = firstKey(i);
    m_tree->update(m_dir[i].first, reinterpret_cast<const std::uint8_t *>(k.constData()), int(blockNumber(m_dir[i])), m_dir[i].count);
}

void ParadoxTable::treeAdd(std::size_t at)
{
    if (!m_tree || m_bulk)
        return;
    const QByteArray &k = firstKey(at);
    m_tree->insertAfter(at == 0 ? -1 : m_dir[at - 1].first, reinterpret_cast<const std::uint8_t *>(k.constData()),
                        int(blockNumber(m_dir[at])), m_dir[at].count);
}

void ParadoxTable::setKeyOptions(const std::vector<std::pair<bool, bool>> &options)
{
    m_keyOptions = options;
    for (size_t i = 0; i < m_keyParts.size(); ++i) {
        m_keyParts[i].caseInsensitive = i < options.size() && options[i].first;
        m_keyParts[i].descending = i < options.size() && options[i].second;
    }
    m_plainKeys = std::none_of(m_keyParts.begin(), m_keyParts.end(), [](const KeyPart &k) { return k.caseInsensitive || k.descending; });
}

void ParadoxTable::prepareWrite()
{
    requireWritable();
    extendDirectory(-1);   // writes renumber blocks and append at the chain's end
}

// The entry of record `rec` (at `recNo`) in `s`: its indexed fields, its primary key, the block that
// holds it (a hint: later splits move records without touching the index).
void ParadoxTable::secondaryEntry(const Secondary &s, const std::uint8_t *rec, std::int64_t recNo, std::vector<std::uint8_t> &out)
{
    const ParadoxTable &x = *s.x;
    out.assign(size_t(x.m_recSize), 0);
    int pos = 0;
    for (int f : s.fields) {
        std::memcpy(out.data() + pos, rec + px(f).offset, size_t(px(f).length));
        pos += px(f).length;
    }
    std::memcpy(out.data() + pos, rec, size_t(m_keyLen));
    pos += m_keyLen;
    // The block number is no part of the secondary's key: an entry erased once the table holds no
    // record (its last one deleted), or whose block the directory has not listed yet, is found
    // without it (left 0).
    const std::int64_t at = std::clamp<std::int64_t>(recNo, 0, std::max<std::int64_t>(m_count - 1, 0));
    if (pos + 2 <= x.m_recSize && m_count > 0 && at < m_dirTotal) {
        const std::size_t i = blockOf(at);
        encodeInt(out.data() + pos, 2, int(blockNumber(m_dir[i])));
    }
}

void ParadoxTable::indexInsert(const std::uint8_t *entry)
{
    const KeyPlace place = findKey(entry);
    if (place.exists)
        throw EDBEngineError(QStringLiteral("Paradox index file %1 already holds the key being added").arg(m_path));
    insertAt(place.position, entry);
    writeTableHeader();
}

void ParadoxTable::indexErase(const std::uint8_t *entry)
{
    const KeyPlace place = findKey(entry);
    if (!place.exists)
        throw EDBEngineError(QStringLiteral("Corrupt Paradox index file %1: it lacks a record of the table").arg(m_path));
    eraseAt(place.position);
    writeTableHeader();
}

void ParadoxTable::secondaryInsert(const std::uint8_t *rec, std::int64_t recNo)
{
    if (m_bulk)
        return;
    std::vector<std::uint8_t> e;
    for (Secondary &s : m_secondaries) {
        secondaryEntry(s, rec, recNo, e);
        s.x->indexInsert(e.data());
    }
}

void ParadoxTable::secondaryErase(const std::uint8_t *rec, std::int64_t recNo)
{
    std::vector<std::uint8_t> e;
    for (Secondary &s : m_secondaries) {
        secondaryEntry(s, rec, recNo, e);
        s.x->indexErase(e.data());
    }
}

void ParadoxTable::secondaryUpdate(const std::uint8_t *old, const std::uint8_t *rec, std::int64_t recNo)
{
    std::vector<std::uint8_t> a, b;
    for (Secondary &s : m_secondaries) {
        secondaryEntry(s, old, recNo, a);
        secondaryEntry(s, rec, recNo, b);
        if (std::memcmp(a.data(), b.data(), size_t(s.x->m_keyLen)) == 0)
            continue;   // the same key (a case-insensitive one may still have changed its bytes)
        if (m_chainNext != 0) {
            // The entries name the record's block: found by the whole block list.
            extendDirectory(-1);
            secondaryEntry(s, old, recNo, a);
            secondaryEntry(s, rec, recNo, b);
        }
        s.x->indexErase(a.data());
        s.x->indexInsert(b.data());
    }
}


// After a bulk load: the .PX from the block list, every .X from the records (sorted), its .Y from
// the .X's blocks. Each file is replaced whole (under the write's journal).
void ParadoxTable::rebuildIndexFiles()
{
    if (m_tree) {
        std::vector<PxTree::NewLeaf> leaves;
        leaves.reserve(m_dir.size());
        for (std::size_t i = 0; i < m_dir.size(); ++i)
            if (m_dir[i].count > 0)
                leaves.push_back({firstKey(i), int(blockNumber(m_dir[i])), m_dir[i].count});
        std::vector<PxTree::FieldSpec> specs;
        for (int i = 0; i < m_keyFields; ++i)
            specs.push_back({m_px[size_t(i)].code, std::uint8_t(m_px[size_t(i)].sizeByte)});
        const QString path = m_tree->path();
        PxTree::create(path, m_tree->fileType(), specs, m_tree->version(), m_tree->sortOrder(), leaves);
        m_tree = std::make_unique<PxTree>(path, m_keyLen);
    }
    for (Secondary &sec : m_secondaries) {
        ParadoxTable &x = *sec.x;
        const size_t rs = size_t(x.m_recSize);
        std::vector<std::uint8_t> entries(size_t(m_count) * rs);
        std::vector<std::uint8_t> e;
        for (std::int64_t r = 0; r < m_count; ++r) {
            secondaryEntry(sec, recordInFile(r), r, e);
            std::memcpy(entries.data() + size_t(r) * rs, e.data(), rs);
        }
        std::vector<std::int64_t> order(static_cast<size_t>(m_count));
        for (std::int64_t i = 0; i < m_count; ++i)
            order[size_t(i)] = i;
        const int parts = int(x.m_keyParts.size());
        std::sort(order.begin(), order.end(), [&](std::int64_t a, std::int64_t b) {
            return x.compareKeys(entries.data() + size_t(a) * rs, entries.data() + size_t(b) * rs, parts) < 0;
        });
        std::vector<std::uint8_t> sorted(entries.size());
        for (size_t i = 0; i < order.size(); ++i)
            std::memcpy(sorted.data() + i * rs, entries.data() + size_t(order[i]) * rs, rs);
        x.writeWhole(sorted);
    }
}

// Replaces this index file with `records` (in key order) in full blocks, and rebuilds its tree.
void ParadoxTable::writeWhole(const std::vector<std::uint8_t> &records)
{
    const std::int64_t n = std::int64_t(records.size() / size_t(m_recSize));
    const std::int64_t per = perBlock();
    const std::int64_t blocks = (n + per - 1) / per;
    if (blocks > 0xFFFF)
        throw EDBEngineError(QStringLiteral("Paradox index file %1 would need more than %2 blocks").arg(m_path).arg(0xFFFF));
    QByteArray file(qsizetype(m_headerSize + blocks * m_blockSize), '\0');
    std::memcpy(file.data(), m_header.constData(), size_t(m_headerSize));
    auto *h = reinterpret_cast<std::uint8_t *>(file.data());
    put32(h + hdr::Records, std::uint32_t(n));
    put16(h + hdr::BlocksInUse, std::uint32_t(blocks));
    put16(h + hdr::FileBlocks, std::uint32_t(blocks));
    put16(h + hdr::MaxBlocks, std::uint32_t(blocks));
    put16(h + hdr::FirstBlock, blocks ? 1u : 0u);
    put16(h + hdr::LastBlock, std::uint32_t(blocks));
    put16(h + hdr::FirstFreeBlock, 0);
    for (std::int64_t b = 0; b < blocks; ++b) {
        std::uint8_t *p = h + m_headerSize + b * m_blockSize;
        const std::int64_t count = std::min(per, n - b * per);
        put16(p, b + 1 < blocks ? std::uint32_t(b + 2) : 0u);
        put16(p + 2, std::uint32_t(b));
        put16(p + 4, std::uint16_t(std::int16_t((count - 1) * m_recSize)));
        std::memcpy(p + 6, records.data() + size_t(b * per) * size_t(m_recSize), size_t(count) * size_t(m_recSize));
    }
    fs::atomicWrite(m_path, file);
    const bool writable = m_writable;
    m_writable = false;
    if (!resyncFromDisk())
        fail(QStringLiteral("cannot be read back after it was rewritten"));
    if (writable)
        prepareWrite();
    extendDirectory(-1);
    rebuildIndexFiles();
}

// The primary index: the data blocks walked directly, seeks through the .PX.
class PrimaryOrder final : public IndexOrder
{
public:
    PrimaryOrder(ParadoxTable *t, IndexDesc desc) : m_t(t), m_desc(std::move(desc)) {}
    const IndexDesc &desc() const override { return m_desc; }
    QString filePath() const override { return m_t->m_tree ? m_t->m_tree->path() : m_t->m_path; }
    bool first() override { return set(m_t->m_count > 0 ? 0 : -1); }
    bool last() override { return set(m_t->m_count - 1); }
    bool next() override { return set(m_at >= 0 && m_at + 1 < m_t->m_count ? m_at + 1 : -1); }
    bool prior() override { return set(m_at > 0 ? m_at - 1 : -1); }
    std::int64_t recNo() const override { return m_at; }
    bool seek(const QVector<QVariant> &key, int columns, bool upper) override
    {
        ParadoxTable &t = *m_t;
        columns = std::clamp(columns, 1, t.m_keyFields);
        std::vector<std::uint8_t> want(size_t(t.m_recSize));
        encodeKey(key, columns, want.data());
        const auto cmp = [&](const std::uint8_t *e) { return t.compareKeys(e, want.data(), columns); };
        if (t.m_count == 0)
            return set(-1);
        if (t.m_tree) {
            PxTree::Leaf leaf;
            if (!t.m_tree->find(cmp, upper, leaf))
                return set(-1);
            ParadoxTable::LoadedBlock b;
            t.loadBlock(leaf.dataBlock, b);
            int lo = 0, hi = b.count;
            while (lo < hi) {
                const int mid = (lo + hi) / 2;
                const int c = cmp(b.records.data() + size_t(mid) * size_t(t.m_recSize));
                if (upper ? c <= 0 : c < 0)
                    lo = mid + 1;
                else
                    hi = mid;
            }
            const std::int64_t at = leaf.firstRec + lo;
            return set(at < t.m_count ? at : -1);
        }
        std::int64_t lo = 0, hi = t.m_count;
        while (lo < hi) {
            const std::int64_t mid = lo + (hi - lo) / 2;
            const int c = cmp(t.recordInFile(mid));
            if (upper ? c <= 0 : c < 0)
                lo = mid + 1;
            else
                hi = mid;
        }
        return set(lo < t.m_count ? lo : -1);
    }
    bool seekRecord(const QVector<QVariant> &, std::int64_t recNo) override { return set(recNo >= 0 && recNo < m_t->m_count ? recNo : -1); }
    std::int64_t count() override { return m_t->m_count; }
    void collect(std::vector<std::int64_t> &recNos) override
    {
        recNos.resize(size_t(m_t->m_count));
        for (std::int64_t i = 0; i < m_t->m_count; ++i)
            recNos[size_t(i)] = i;
    }

private:
    bool set(std::int64_t at)
    {
        m_at = at;
        return at >= 0;
    }
    void encodeKey(const QVector<QVariant> &key, int columns, std::uint8_t *out)
    {
        QVector<QVariant> values(m_t->fieldCount());
        for (int i = 0; i < columns && i < key.size(); ++i)
            values[i] = key[i];
        std::vector<PendingBlob> blobs;
        const std::uint32_t autoInc = m_t->m_autoInc;
        m_t->m_forKey = true;
        try {
            m_t->encodeRecord(values, out, out, blobs);
        } catch (...) {
            m_t->m_forKey = false;
            m_t->m_autoInc = autoInc;
            throw;
        }
        m_t->m_forKey = false;
        m_t->m_autoInc = autoInc;
    }

    ParadoxTable *m_t;
    IndexDesc m_desc;
    std::int64_t m_at = -1;
};

// A secondary index: the .X's data blocks walked through their chain, seeks through its .Y.
class SecondaryOrder final : public IndexOrder
{
public:
    SecondaryOrder(ParadoxTable *t, ParadoxTable::Secondary *s) : m_t(t), m_s(s), m_x(s->x.get()) {}
    const IndexDesc &desc() const override { return m_s->desc; }
    QString filePath() const override { return m_x->m_path; }
    bool first() override
    {
        return loadForward(le16(reinterpret_cast<const std::uint8_t *>(m_x->m_header.constData()) + hdr::FirstBlock), 0);
    }
    bool last() override
    {
        const int blk = le16(reinterpret_cast<const std::uint8_t *>(m_x->m_header.constData()) + hdr::LastBlock);
        return loadBackward(blk);
    }
    bool next() override
    {
        if (!m_b.number)
            return false;
        if (m_local + 1 < m_b.count) {
            ++m_local;
            m_rec = -2;
            return true;
        }
        return loadForward(m_b.next, 0);
    }
    bool prior() override
    {
        if (!m_b.number)
            return false;
        if (m_local > 0) {
            --m_local;
            m_rec = -2;
            return true;
        }
        return loadBackward(m_b.prev);
    }
    std::int64_t recNo() const override
    {
        if (!m_b.number)
            return -1;
        if (m_rec == -2) {
            const std::uint8_t *e = entry();
            const int at = m_x->px(int(m_s->fields.size())).offset;
            if (m_s->recordNumbers) {
                m_rec = std::int64_t(decodeInt(e + at, 4)) - 1;
            } else {
                m_rec = m_t->locatePrimary(e + at);
            }
            if (m_rec < 0 || m_rec >= m_t->m_count)
                throw EDBEngineError(QStringLiteral("Corrupt Paradox index file %1: an entry names a record the table does not have").arg(m_x->m_path));
        }
        return m_rec;
    }
    bool seek(const QVector<QVariant> &key, int columns, bool upper) override
    {
        const int indexed = int(m_s->fields.size());
        columns = std::clamp(columns, 1, indexed);
        std::vector<std::uint8_t> want(size_t(m_x->m_recSize));
        QVector<QVariant> values(m_t->fieldCount());
        for (int i = 0; i < columns && i < key.size(); ++i)
            values[m_s->fields[size_t(i)]] = key[i];
        return seekBytes(values, columns, upper);
    }
    bool seekRecord(const QVector<QVariant> &record, std::int64_t wanted) override
    {
        const int indexed = int(m_s->fields.size());
        if (!seekBytes(record, indexed, false))
            return false;
        // Entries of equal indexed values are in primary key (or record number) order: step to ours.
        for (;;) {
            if (compareIndexed() != 0)
                return false;
            if (recNo() == wanted)
                return true;
            if (!next())
                return false;
        }
    }
    std::int64_t count() override { return le32(reinterpret_cast<const std::uint8_t *>(m_x->m_header.constData()) + hdr::Records); }
    void collect(std::vector<std::int64_t> &recNos) override
    {
        recNos.clear();
        for (bool ok = first(); ok; ok = next())
            recNos.push_back(recNo());
    }

    // Whether each entry names a record whose indexed fields hold the entry's values, once each.
    bool namesItsRecords()
    {
        std::vector<bool> seen(size_t(m_t->m_count), false);
        std::int64_t n = 0;
        try {
            for (bool ok = first(); ok; ok = next(), ++n) {
                const std::int64_t r = std::int64_t(decodeInt(entry() + m_x->px(int(m_s->fields.size())).offset, 4)) - 1;
                if (r < 0 || r >= m_t->m_count || seen[size_t(r)])
                    return false;
                seen[size_t(r)] = true;
                const std::uint8_t *rec = m_t->recordInFile(r);
                int pos = 0;
                for (int f : m_s->fields) {
                    if (std::memcmp(entry() + pos, rec + m_t->px(f).offset, size_t(m_t->px(f).length)) != 0)
                        return false;
                    pos += m_t->px(f).length;
                }
            }
        } catch (const EDBEngineError &) {
            return false;
        }
        return n == m_t->m_count;
    }

private:
    const std::uint8_t *entry() const { return m_b.records.data() + size_t(m_local) * size_t(m_x->m_recSize); }
    bool none()
    {
        m_b = {};
        m_rec = -2;
        return false;
    }
    bool loadForward(int blk, int local)
    {
        for (int guard = 0; blk && guard <= m_x->m_fileBlocks; ++guard) {
            m_x->loadBlock(blk, m_b);
            if (local < m_b.count) {
                m_local = local;
                m_rec = -2;
                return true;
            }
            blk = m_b.next;
            local = 0;
        }
        return none();
    }
    bool loadBackward(int blk)
    {
        for (int guard = 0; blk && guard <= m_x->m_fileBlocks; ++guard) {
            m_x->loadBlock(blk, m_b);
            if (m_b.count > 0) {
                m_local = m_b.count - 1;
                m_rec = -2;
                return true;
            }
            blk = m_b.prev;
        }
        return none();
    }
    int compareIndexed() const { return m_x->compareKeys(entry(), m_want.data(), int(m_s->fields.size())); }
    // Positions on the first entry >= (upper: >) the table record `values` compared on `columns`
    // indexed fields.
    bool seekBytes(const QVector<QVariant> &values, int columns, bool upper)
    {
        std::vector<std::uint8_t> rec(size_t(m_t->m_recSize));
        std::vector<PendingBlob> blobs;
        const std::uint32_t autoInc = m_t->m_autoInc;
        QVector<QVariant> v = values;
        v.resize(m_t->fieldCount());
        m_t->m_forKey = true;
        try {
            m_t->encodeRecord(v, rec.data(), rec.data(), blobs);
        } catch (...) {
            m_t->m_forKey = false;
            m_t->m_autoInc = autoInc;
            throw;
        }
        m_t->m_forKey = false;
        m_t->m_autoInc = autoInc;
        m_want.assign(size_t(m_x->m_recSize), 0);
        int pos = 0;
        for (int f : m_s->fields) {
            std::memcpy(m_want.data() + pos, rec.data() + m_t->px(f).offset, size_t(m_t->px(f).length));
            pos += m_t->px(f).length;
        }
        const auto cmp = [&](const std::uint8_t *e) { return m_x->compareKeys(e, m_want.data(), columns); };
        int blk = le16(reinterpret_cast<const std::uint8_t *>(m_x->m_header.constData()) + hdr::FirstBlock);
        if (m_x->m_tree) {
            PxTree::Leaf leaf;
            if (!m_x->m_tree->find(cmp, upper, leaf))
                return none();
            blk = leaf.dataBlock;
        }
        for (int guard = 0; blk && guard <= m_x->m_fileBlocks; ++guard) {
            m_x->loadBlock(blk, m_b);
            int lo = 0, hi = m_b.count;
            while (lo < hi) {
                const int mid = (lo + hi) / 2;
                const int c = cmp(m_b.records.data() + size_t(mid) * size_t(m_x->m_recSize));
                if (upper ? c <= 0 : c < 0)
                    lo = mid + 1;
                else
                    hi = mid;
            }
            if (lo < m_b.count) {
                m_local = lo;
                m_rec = -2;
                return true;
            }
            blk = m_b.next;
        }
        return none();
    }

    ParadoxTable *m_t;
    ParadoxTable::Secondary *m_s;
    ParadoxTable *m_x;
    ParadoxTable::LoadedBlock m_b;
    int m_local = 0;
    mutable std::int64_t m_rec = -2;   // -2: not decoded yet
    std::vector<std::uint8_t> m_want;
};

std::unique_ptr<IndexOrder> ParadoxTable::openIndex(const QString &name)
{
    if (m_indexFile)
        return nullptr;
    if (name.isEmpty()) {
        if (m_keyFields == 0)
            return nullptr;
        for (const IndexDesc &ix : indexes())
            if (ix.options.testFlag(ixPrimary))
                return std::make_unique<PrimaryOrder>(this, ix);
        return nullptr;
    }
    for (Secondary &s : m_secondaries)
        if (s.desc.name.compare(name, Qt::CaseInsensitive) == 0) {
            auto order = std::make_unique<SecondaryOrder>(this, &s);
            // Paradox rebuilds an index that names records by number when it next uses it, and
            // programs that write the table without Paradox leave it behind: it is used only when
            // every entry still names its record (else the cursor sorts, as for a sidecar index).
            if (s.recordNumbers && !order->namesItsRecords())
                return nullptr;
            return order;
        }
    return nullptr;
}
} // namespace

namespace {
// The header of a 7.x file of the table layout: a table (file type 0/2) or a secondary index's .X
// (3/5/6/8, whose field numbers name the indexed fields of the table and which may carry a name).
QByteArray paradoxHeader(const QString &path, const std::vector<PxField> &px, const std::vector<QByteArray> &names, int recSize,
                         int blockKiB, int keyFields, int fileType, int codePage, const std::vector<int> &fieldNumbers,
                         const QByteArray &indexName, int indexFlags)
{
    const auto refuse = [&](const QString &why) {
        throw EDBEngineError(QStringLiteral("Cannot create Paradox table %1: %2").arg(path, why));
    };
    const int n = int(px.size());
    const QByteArray tableName = encodeText(QFileInfo(path).fileName(), codePage).left(260);
    int needed = hdr::FieldList4 + 2 * n + 4 + 4 * n + 261 + 2 * n + 6 + int(indexName.size()) + 1;
    for (const QByteArray &nm : names)
        needed += int(nm.size()) + 1;
    const int headerSize = (needed + 0x7FF) / 0x800 * 0x800;
    if (headerSize > 0xF800)
        refuse(QStringLiteral("the field names do not fit in a header"));
    QByteArray header(headerSize, '\0');
    auto *h = reinterpret_cast<std::uint8_t *>(header.data());
    put16(h + hdr::RecordSize, std::uint32_t(recSize));
    put16(h + hdr::HeaderSize, std::uint32_t(headerSize));
    h[hdr::FileType] = std::uint8_t(fileType);
    h[hdr::BlockKiB] = std::uint8_t(blockKiB);
    put16(h + hdr::FieldCount, std::uint32_t(n));
    put16(h + hdr::KeyFields, std::uint32_t(keyFields));
    put32(h + hdr::Encryption3, 0xFF00FF00u);
    h[hdr::SortOrder] = 0;   // "ascii": byte order, which is how keys are compared when we insert
    h[hdr::Version] = WriteVersion;
    put16(h + 0x3E, 0x0F1F);
    put16(h + 0x56, 0x20);
    put16(h + hdr::FileVerId3, 0x0100 | WriteVersion);
    put16(h + hdr::FileVerId4, 0x0100 | WriteVersion);
    put16(h + hdr::HighFieldId, std::uint32_t(n + 1));
    put16(h + hdr::CodePage, std::uint32_t(codePage));
    h[0x6C] = 1;
    h[0x6D] = 1;
    int pos = hdr::FieldList4;
    for (const PxField &f : px) {
        h[pos++] = f.code;
        h[pos++] = std::uint8_t(f.sizeByte);
    }
    pos += 4 + 4 * n;
    std::memcpy(h + pos, tableName.constData(), size_t(tableName.size()));
    pos += 261;
    for (const QByteArray &nm : names) {
        std::memcpy(h + pos, nm.constData(), size_t(nm.size()));
        pos += int(nm.size()) + 1;
    }
    for (int i = 0; i < n; ++i, pos += 2)
        put16(h + pos, std::uint32_t(fieldNumbers.empty() ? i + 1 : fieldNumbers[size_t(i)]));
    std::memcpy(h + pos, "ascii", 5);
    pos += 6;
    std::memcpy(h + pos, indexName.constData(), size_t(indexName.size()));
    h[0x55] = std::uint8_t(indexFlags);

    return header;
}

} // namespace

// ---- entry points --------------------------------------------------------------------------------

std::unique_ptr<TableFile> openParadoxTable(const QString &path, bool readOnly)
{
    return std::make_unique<ParadoxTable>(path, readOnly);
}

void createParadoxTable(const QString &path, const TableDesc &desc)
{
    const auto refuse = [&](const QString &why) {
        throw EDBEngineError(QStringLiteral("Cannot create Paradox table %1: %2").arg(path, why));
    };
    const int n = int(desc.fields.size());
    if (n < 1 || n > 255)
        refuse(QStringLiteral("a Paradox table has 1 to 255 fields, not %1").arg(n));
    // A copy may take its source's code page; a new table gets the package's.
    const int codePage = desc.codePage ? desc.codePage : packageCodePage();
    if (!isKnownCodePage(codePage))
        throw EDBEngineError(QStringLiteral("%1: code page %2 is not supported").arg(path).arg(codePage));

    // Fields: type, size, names.
    std::vector<PxField> px(static_cast<size_t>(n));
    std::vector<QByteArray> names;
    int recSize = 0;
    for (int i = 0; i < n; ++i) {
        const FieldDesc &d = desc.fields[i];
        PxField &f = px[size_t(i)];
        f.code = codeOfFieldType(d.type);
        if (!f.code)
            throw EDBEngineError(QStringLiteral("Field \"%1\" has type %2, which a Paradox table cannot hold")
                                     .arg(d.name, fieldTypeName(d.type).isEmpty() ? QString::number(int(d.type)) : fieldTypeName(d.type)));
        const QString name = d.name.trimmed();
        if (name.isEmpty() || name.size() > MaxFieldNameLength)
            refuse(QStringLiteral("field name \"%1\" must have 1 to %2 characters").arg(d.name).arg(MaxFieldNameLength));
        for (int j = 0; j < i; ++j)
            if (desc.fields[j].name.compare(d.name, Qt::CaseInsensitive) == 0)
                refuse(QStringLiteral("field name \"%1\" is used twice").arg(d.name));
        names.push_back(encodeText(d.name, codePage));
        if (names.back().contains('\0'))
            refuse(QStringLiteral("field name \"%1\" contains a NUL character").arg(d.name));
        switch (f.code) {
        case pxAlpha:
        case pxBytes:
            if (d.size < 1 || d.size > 255)
                refuse(QStringLiteral("field \"%1\" (%2) needs a size of 1 to 255, not %3").arg(d.name, fieldTypeName(d.type)).arg(d.size));
            f.sizeByte = d.size;
            break;
        case pxBcd:
            if (d.precision < 0 || d.precision > 32)
                refuse(QStringLiteral("field \"%1\" (ftBCD) needs 0 to 32 decimals, not %2").arg(d.name).arg(d.precision));
            f.sizeByte = d.precision;
            break;
        case pxShort: f.sizeByte = 2; break;
        case pxLogical: f.sizeByte = 1; break;
        case pxNumber:
        case pxMoney:
        case pxTimestamp: f.sizeByte = 8; break;
        default:
            if (isBlobCode(f.code)) {
                if (d.size < 0 || d.size > 240)
                    refuse(QStringLiteral("field \"%1\" (%2) keeps 0 to 240 bytes in the record, not %3").arg(d.name, fieldTypeName(d.type)).arg(d.size));
                f.sizeByte = d.size + BlobLeader;
            } else {
                f.sizeByte = 4;
            }
        }
        f.length = recordLength(f.code, f.sizeByte);
        f.offset = recSize;
        recSize += f.length;
    }
    int blockKiB = WriteBlockKiB;
    while (blockKiB <= 32 && recSize > blockKiB * 1024 - 6)
        blockKiB *= 2;
    if (blockKiB > 32)
        refuse(QStringLiteral("records of %1 bytes do not fit in a block").arg(recSize));

    // Indexes: at most one primary, on the first fields; the rest are kept in the sidecar.
    int keyFields = 0;
    bool hasPrimary = false;
    for (const IndexDesc &ix : desc.indexes) {
        if (ix.options.testFlag(ixExpression) || !ix.expression.isEmpty())
            refuse(QStringLiteral("index \"%1\": Paradox indexes are on fields, not expressions").arg(ix.name));
        const QStringList list = ix.fieldList();
        if (list.isEmpty())
            refuse(QStringLiteral("index \"%1\" has no fields").arg(ix.name));
        for (const QString &fname : list) {
            auto it = std::find_if(desc.fields.begin(), desc.fields.end(),
                                   [&](const FieldDesc &d) { return d.name.compare(fname, Qt::CaseInsensitive) == 0; });
            if (it == desc.fields.end())
                refuse(QStringLiteral("index \"%1\" names the unknown field \"%2\"").arg(ix.name, fname));
            if (isBlobCode(codeOfFieldType(it->type)))
                refuse(QStringLiteral("index \"%1\" is on the blob field \"%2\"").arg(ix.name, fname));
        }
        if (!ix.options.testFlag(ixPrimary))
            continue;
        if (hasPrimary)
            refuse(QStringLiteral("a table has one primary index"));
        hasPrimary = true;
        if (ix.options.testFlag(ixDescending) || ix.options.testFlag(ixCaseInsensitive) || !ix.descFields.isEmpty())
            refuse(QStringLiteral("the Paradox primary index is ascending and case-sensitive"));
        for (int i = 0; i < list.size(); ++i)
            if (i >= n || desc.fields[i].name.compare(list[i], Qt::CaseInsensitive) != 0)
                refuse(QStringLiteral("the primary index must be on the first fields of the table, in order (\"%1\")").arg(ix.fields));
        keyFields = int(list.size());
    }

    const QByteArray header = paradoxHeader(path, px, names, recSize, blockKiB, keyFields, keyFields ? 0 : 2, codePage, {}, {}, 0);

    bool hasBlobs = false;
    for (const PxField &f : px)
        hasBlobs = hasBlobs || isBlobCode(f.code);

    fs::atomicWrite(path, header);
    const QString mbPath = companionPath(path, QStringLiteral("mb"));
    if (hasBlobs) {
        QByteArray head(MbBlock, '\0');
        auto *m = reinterpret_cast<std::uint8_t *>(head.data());
        m[1] = 1;
        m[3] = 1;
        put16(m + 0x0B, 0x1000);
        put16(m + 0x0D, 0x1000);
        m[0x10] = 0x10;
        put16(m + 0x11, 64);
        put16(m + 0x13, 0x0800);
        fs::atomicWrite(mbPath, head);
    } else {
        fs::remove(mbPath);
    }
    // Index files of the replaced table would describe records that are gone.
    static const QRegularExpression indexSuffix(QStringLiteral("^(px|[xy]([0-9a-f]{2}|g[0-9a-f]))$"));
    for (const QString &file : companionFiles(path, [](const QString &suffix) { return indexSuffix.match(suffix).hasMatch(); }))
        fs::remove(file);

    // A keyed table gets Paradox's own index files: the .PX, and per secondary index an .Xnn/.Ynn
    // (one field, case-sensitive, ascending, named after its field) or an .XGn/.YGn. An unkeyed table's
    // secondary indexes (whose entries Paradox numbers by record) live in the sidecar only.
    std::vector<PxTree::FieldSpec> keySpecs;
    for (int i = 0; i < keyFields; ++i)
        keySpecs.push_back({px[size_t(i)].code, std::uint8_t(px[size_t(i)].sizeByte)});
    if (keyFields > 0)
        PxTree::create(companionPath(path, QStringLiteral("px")), 1, keySpecs, WriteVersion, 0, {});
    int composites = 0;
    for (const IndexDesc &ix : desc.indexes) {
        if (ix.options.testFlag(ixPrimary) || keyFields == 0) {
            continue;
        }
        const QStringList list = ix.fieldList();
        const QStringList descList = ix.descFields.isEmpty() ? QStringList{} : ix.descFields.split(QLatin1Char(';'));
        std::vector<int> fieldIdx;
        for (const QString &fname : list)
            for (int i = 0; i < n; ++i)
                if (desc.fields[i].name.compare(fname, Qt::CaseInsensitive) == 0)
                    fieldIdx.push_back(i);
        const bool ci = ix.options.testFlag(ixCaseInsensitive);
        const bool allDesc = ix.options.testFlag(ixDescending);
        const bool single = fieldIdx.size() == 1 && !ci && !allDesc && descList.isEmpty()
                         && ix.name.compare(desc.fields[fieldIdx.front()].name, Qt::CaseInsensitive) == 0;
        if (!single && composites > 15)
            refuse(QStringLiteral("a Paradox table has at most 16 composite or named secondary indexes"));
        const QString xSuffix = single ? QStringLiteral("x%1").arg(fieldIdx.front() + 1, 2, 16, QLatin1Char('0'))
                                       : QStringLiteral("xg%1").arg(composites++, 1, 16);
        QString ySuffix = xSuffix;
        ySuffix[0] = QLatin1Char('y');
        std::vector<PxField> xpx;
        std::vector<QByteArray> xnames;
        std::vector<int> numbers;
        int xSize = 0;
        const auto addField = [&](const PxField &f, const QByteArray &name, int number) {
            PxField g = f;
            g.offset = xSize;
            xSize += g.length;
            xpx.push_back(g);
            xnames.push_back(name);
            numbers.push_back(number);
        };
        for (int f : fieldIdx) {
            const bool d = allDesc || descList.contains(desc.fields[f].name, Qt::CaseInsensitive);
            addField(px[size_t(f)], names[size_t(f)], (f + 1) | (d ? 0x8000 : 0));
        }
        for (int i = 0; i < keyFields; ++i)
            addField(px[size_t(i)], names[size_t(i)], int(xpx.size()) + 1);
        addField(PxField{pxShort, 2, 2, 0}, QByteArrayLiteral("Blk Num"), int(xpx.size()) + 1);
        const int xKeys = int(fieldIdx.size()) + keyFields;
        int xKiB = 2;
        while (xKiB < 32 && xSize > xKiB * 1024 - 6)
            xKiB *= 2;
        const QString xPath = companionPath(path, xSuffix);
        const QByteArray xHeader = paradoxHeader(xPath, xpx, xnames, xSize, xKiB, xKeys, single ? 5 : 8, codePage, numbers,
                                                 single ? QByteArray() : encodeText(ix.name, codePage).left(25), ci ? 1 : 0);
        fs::atomicWrite(xPath, xHeader);
        std::vector<PxTree::FieldSpec> ySpecs;
        for (int i = 0; i < xKeys; ++i)
            ySpecs.push_back({xpx[size_t(i)].code, std::uint8_t(xpx[size_t(i)].sizeByte)});
        PxTree::create(companionPath(path, ySuffix), single ? 4 : 7, ySpecs, WriteVersion, 0, {});
    }
    // The sidecar keeps every definition as given: the order of the list and the unique flag are not
    // in the index files.
    writeSidecar(path, desc.indexes, desc.fields);
}

} // namespace vandra::engine
