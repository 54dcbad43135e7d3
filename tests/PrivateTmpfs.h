#pragma once
// A small tmpfs that a child process mounts in a mount namespace of its own, to fill up or lock
// down as a user's disk can be; the mount goes away with the child.
#include <QByteArray>
#include <QString>

#include <functional>

namespace tests {

// Runs body in a child process that has a mount namespace of its own with a tmpfs of sizeKb on
// folder. Gives the child's answer (what body returned), or sets skip to the reason it could not run.
QByteArray InPrivateTmpfs(const QString &folder, int sizeKb, const std::function<QByteArray()> &body, QString &skip);

// Fills the file system under root with 4 KB files and then frees freeKb of them again.
void Fill(const QString &root, int freeKb);

} // namespace tests
