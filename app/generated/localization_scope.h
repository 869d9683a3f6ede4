#pragma once

// The localization scope of a widget tree: a child of the tree's root that holds the
// `S` instance the root loaded. Destroyed with the root.

#include <QObject>

#include <memory>

class S;

class LocalizationScope : public QObject {
  Q_OBJECT

 public:
  LocalizationScope(std::shared_ptr<const S> instance, QObject* root);

  const S& instance() const { return *instance_; }

  // The scope that is a direct child of `object`, or null.
  static const LocalizationScope* of(const QObject* object);

 private:
  std::shared_ptr<const S> instance_;
};
