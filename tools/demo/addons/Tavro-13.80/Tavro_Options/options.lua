-- Options panel of Tavro 13.80.
local panel = CreateFrame("Frame")
panel.name = "Tavro"
local title = panel:CreateFontString(nil, "ARTWORK", "GameFontNormalLarge")
title:SetPoint("TOPLEFT", 16, -16)
title:SetText("Tavro 13.80")
