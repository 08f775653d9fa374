"""DrawingML values shared by shapes, text and fills (colours for now)."""
