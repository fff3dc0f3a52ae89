#pragma once

// Whether a list as a document holds anything its last save did not write: records came, or
// the list shows them otherwise (RecordList's options), since it was last saved or emptied.
class SavedState {
  public:
    bool isModified() const { return m_modified; }
    void changed() { m_modified = true; }
    // A save wrote the list as shown, or the list was emptied: nothing is left to lose.
    void markSaved() { m_modified = false; }

  private:
    bool m_modified = false;
};
