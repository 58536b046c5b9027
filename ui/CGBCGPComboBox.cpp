/*
 * A QComboBox whose constructor and destructor only forward to the base class.
 */
#include "ui/CGBCGPComboBox.h"

CGBCGPComboBox::CGBCGPComboBox(QWidget* parent) : QComboBox(parent) {}

CGBCGPComboBox::~CGBCGPComboBox() = default;
