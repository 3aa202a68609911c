#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace tuvaro::dataset {

// The component relation the dataset framework relies on: a named object that may sit under an
// owner (a form, a session), so that components can find their siblings. The owner relation is
// identity only; C++ ownership (who deletes whom) is expressed by the owning classes themselves.
// Main thread only.
class TComponent {
 public:
  explicit TComponent(TComponent* owner = nullptr);
  virtual ~TComponent();
  TComponent(const TComponent&) = delete;
  TComponent& operator=(const TComponent&) = delete;

  TComponent* Owner() const { return owner_; }
  const std::string& Name() const { return name_; }
  virtual void SetName(std::string_view name) { name_ = name; }
  // The components under this one, in the order they were created.
  const std::vector<TComponent*>& Components() const { return components_; }

  enum class TOperation { opInsert, opRemove };
  // Told when `component` joined this one's owner (or this one); nothing here.
  virtual void Notification(TComponent& /*component*/, TOperation /*operation*/) {}

 protected:
  // Tells the owner and its other components that this one joined them. A component's
  // constructor calls it once the component is complete enough to be looked at.
  void AnnounceInsertion();

 private:
  TComponent* owner_;
  std::string name_;
  std::vector<TComponent*> components_;
};

}  // namespace tuvaro::dataset
