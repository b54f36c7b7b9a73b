// The operation-log record the pages post to the main window.
#include "operationlog.h"

#include <QtTest>

#include <cstring>

class tst_OperationLog : public QObject
{
    Q_OBJECT

private slots:
    void recordLayout();
    void textIsCutOnCharacterBoundary_data();
    void textIsCutOnCharacterBoundary();
};

void tst_OperationLog::recordLayout()
{
    const MdlMessage m = MakeOperationLogRecord(QStringLiteral("Add [T]"), 1700000000);
    const auto *bytes = reinterpret_cast<const unsigned char *>(&m);
    // The words are copied out with memcpy, because reading the bytes through a qint32 pointer
    // would break the aliasing rules.
    qint32 word;
    std::memcpy(&word, bytes + 0, 4);
    QCOMPARE(word, 5);
    std::memcpy(&word, bytes + 4, 4);
    QCOMPARE(word, 2);
    std::memcpy(&word, bytes + 20, 4);
    QCOMPARE(word, 10);
    std::memcpy(&word, bytes + 44, 4);
    QCOMPARE(word, 1700000000);
    // The text starts at byte 56 and is read up to its first zero byte.
    QCOMPARE(QByteArray(reinterpret_cast<const char *>(bytes + 56)), QByteArray("Add [T]"));
    // Everything else of the 572 bytes is zero.
    for (int i = 0; i < MDL_UI_SIZE; ++i) {
        // The skipped ranges are the four words checked above and the text. "Add [T]" has 7 bytes,
        // 56 to 62, so its terminator at byte 63 is already among the bytes that must be zero.
        if ((i >= 0 && i < 8) || (i >= 20 && i < 24) || (i >= 44 && i < 48) || (i >= 56 && i < 63))
            continue;
        // The message is the offset of the offending byte.
        QVERIFY2(bytes[i] == 0, qPrintable(QString::number(i)));
    }
}

void tst_OperationLog::textIsCutOnCharacterBoundary_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<QByteArray>("stored");
    const QString chinese = QString(QChar(0x4E2D)); // 3 bytes in UTF-8
    // 255 bytes are the longest text that is stored whole; the byte after them, index 255, is kept
    // for the terminator.
    QTest::newRow("fits") << QString(255, QLatin1Char('a')) << QByteArray(255, 'a');
    QTest::newRow("ASCII cut") << QString(300, QLatin1Char('a')) << QByteArray(255, 'a');
    // 85 characters are 255 bytes; the 86th would not fit.
    QTest::newRow("3-byte exact") << chinese.repeated(86) << chinese.repeated(85).toUtf8();
    // 1 + 3 * 85 = 256: the last character goes whole.
    QTest::newRow("3-byte across the end") << (QStringLiteral("a") + chinese.repeated(85))
                                           << (QStringLiteral("a") + chinese.repeated(84)).toUtf8();
    const QString emoji = QString::fromUcs4(U"\U0001F600"); // 4 bytes
    // 2 + 4 * 64 = 258 bytes do not fit. With 63 characters it is 2 + 4 * 63 = 254, and the one
    // byte left over stays unused, as a part of a character must not be stored.
    QTest::newRow("4-byte across the end") << (QStringLiteral("ab") + emoji.repeated(64))
                                           << (QStringLiteral("ab") + emoji.repeated(63)).toUtf8();
    QTest::newRow("empty") << QString() << QByteArray();
}

void tst_OperationLog::textIsCutOnCharacterBoundary()
{
    QFETCH(QString, text);
    QFETCH(QByteArray, stored);
    const MdlMessage m = MakeOperationLogRecord(text, 0);
    QCOMPARE(MdlText(m.text1), stored);
    // The last byte of the field stays zero even when the text fills the 255 before it, so reading
    // the field as a C string ends inside it.
    QVERIFY(m.text1[255] == 0);
}

QTEST_GUILESS_MAIN(tst_OperationLog)
#include "tst_operationlog.moc"
