#include "dataset/component.h"

#include <algorithm>

namespace tuvaro::dataset {

TComponent::TComponent(TComponent* owner) : owner_(owner) {
  if (owner_ != nullptr) owner_->components_.push_back(this);
}

TComponent::~TComponent() {
  // Components that outlive their owner forget it, so that they never reach a freed owner.
  for (TComponent* component : components_) component->owner_ = nullptr;
  if (owner_ != nullptr) std::erase(owner_->components_, this);
}

void TComponent::AnnounceInsertion() {
  if (owner_ == nullptr) return;
  owner_->Notification(*this, TOperation::opInsert);
  for (TComponent* sibling : std::vector(owner_->components_)) {
    if (sibling != this) sibling->Notification(*this, TOperation::opInsert);
  }
}

}  // namespace tuvaro::dataset
