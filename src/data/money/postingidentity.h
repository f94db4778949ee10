#pragma once

#include <QString>

// The sync identity of the posting the posting routine writes next, where a posting that
// two devices may each write for one record apart must be one posting wherever it is
// written (a production's others cost given back by a reversal made on both): the caller
// derives the identity from what the posting is for, every device alike, and holds a Scope
// around its call of the routine. The routine takes it once; outside a scope it draws a
// fresh one.
namespace PostingIdentity {

class Scope
{
public:
    explicit Scope(const QString& identity);
    ~Scope();
    Scope(const Scope&) = delete;
    Scope& operator=(const Scope&) = delete;

private:
    QString m_before;
};

// The scope's identity, given out once; empty outside a scope or once taken.
QString take();

// "atx_" and a name-based UUID of `key`: the same key gives the same identity on every device.
QString derived(const QString& key);

} // namespace PostingIdentity
