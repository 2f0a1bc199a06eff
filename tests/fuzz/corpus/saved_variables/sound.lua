TavroDB = {
	["profileKeys"] = {
		["Char - Realm"] = "Default",
	},
	["list"] = {
		"say \"hi\" ]]", -- [1]
		[==[a ]] b]==], -- [2]
	},
}
TavroCharDB = nil
