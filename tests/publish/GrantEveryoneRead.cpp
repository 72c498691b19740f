#include "platform/OwnerOnlyFile.h"
#include "tests/support/EveryoneMayRead.h"

#include <QCoreApplication>
#include <QStringList>

// grant_everyone_read PATH: Everyone may read the file afterwards, by the system's own account
// of its access list. For the scripts that hand a Windows program a password file so exposed;
// wine's icacls only pretends to grant. Exit 0 once granted and seen, 1 when the file system
// keeps no access list.
int main(int argc, char* argv[]) {
    const QCoreApplication application(argc, argv);
    const QStringList arguments = QCoreApplication::arguments();
    if (arguments.size() != 2) {
        return 2;
    }
    return GrantEveryoneRead(arguments[1]) && TOwnerOnlyFile::OthersMayRead(arguments[1]) ? 0 : 1;
}
