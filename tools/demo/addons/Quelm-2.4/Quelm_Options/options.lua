-- Options panel of Quelm 2.4.
local panel = CreateFrame("Frame")
panel.name = "Quelm"
local title = panel:CreateFontString(nil, "ARTWORK", "GameFontNormalLarge")
title:SetPoint("TOPLEFT", 16, -16)
title:SetText("Quelm 2.4")
