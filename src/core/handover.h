// A source of path lists handed to the running window from outside (the
// single-instance channel). The window only needs to know whether it listens
// and where to deliver.
#pragma once

#include <QStringList>

#include <functional>

class PathListSource {
public:
    using Receiver = std::function<void(const QStringList &)>;

    virtual ~PathListSource() = default;
    virtual bool listening() const = 0;
    // Stores `receiver` and hands it every list that waited, oldest first.
    virtual void set_receiver(Receiver receiver) = 0;
};
