#include "api.h"

#include <QTest>

class TestEncodings : public QObject {
    Q_OBJECT
private slots:
    void query_data() {
        QTest::addColumn<QString>("in");
        QTest::addColumn<QString>("out");
        QTest::newRow("empty") << "" << "";
        QTest::newRow("unreserved") << "aZ09-._~" << "aZ09-._~";
        QTest::newRow("space is plus") << "a b" << "a+b";
        QTest::newRow("reserved") << "a/b?c=d&e+f#" << "a%2Fb%3Fc%3Dd%26e%2Bf%23";
        QTest::newRow("sub-delims") << "!*'()" << "%21%2A%27%28%29";
        QTest::newRow("utf8 upper hex") << QString::fromUtf8("é€") << "%C3%A9%E2%82%AC";
    }
    void query() {
        QFETCH(QString, in);
        QFETCH(QString, out);
        QCOMPARE(Api::_query(in), out);
    }
};

QTEST_GUILESS_MAIN(TestEncodings)
#include "test_encodings.moc"
